#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The installed-package stage of scripts/test.sh:
#   1. scripts/package.sh builds the Debian packages into build-deb/ (without
#      running the test suite) and lintian checks them;
#   2. scripts/abi-check.sh compares the ABI of the library just built (the
#      package build's copy, which still has its debug information) with the
#      1.0.0 baseline;
#   3. scripts/installed-checks.sh installs the packages with apt-get, uses
#      them as a user would, purges them and looks for anything left behind.
#      It runs in a mount namespace of its own in which /usr, /etc and /var
#      are overlays on a scratch file system, so that the installation is
#      seen by this test alone and vanishes with it; where such overlays
#      cannot be made the packages are installed on the machine itself for
#      the time of the checks.
# Prints "installed: N passed, N failed" and exits nonzero when a step failed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

ac3krn_require_packages "${ac3krn_build_packages[@]}" "${ac3krn_package_packages[@]}" \
  "${ac3krn_installed_test_packages[@]}" alsa-utils \
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good

passed=0
failed=0
result() { # NAME STATUS
  if [[ $2 -eq 0 ]]; then
    echo "installed $1: ok"
    passed=$((passed + 1))
  else
    echo "installed $1: FAILED"
    failed=$((failed + 1))
  fi
}
finish() {
  echo "installed: $passed passed, $failed failed"
  [[ $failed -eq 0 ]]
}

out=$PWD/build-deb
jobs=$(nproc 2>/dev/null || echo 2)
status=0
DEB_BUILD_OPTIONS="nocheck parallel=$jobs" bash scripts/package.sh "$out" || status=$?
result package $status
if [[ $status -ne 0 ]]; then
  finish
  exit 1
fi

status=0
lib=$(ls "$out"/ac3krn-*/obj-*/src/libac3krn.so.1)
bash scripts/abi-check.sh "$lib" || status=$?
result abi $status

mapfile -t debs < <(ls "$out"/*.deb | grep -v -- '-dbgsym_')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
if unshare --mount true 2>/dev/null; then
  unshare --mount bash scripts/installed-checks.sh --isolate "${debs[@]}" 2>&1 | tee "$log" ||
    status=$?
else
  status=3
fi
if [[ $status -eq 3 ]]; then
  status=0
  bash scripts/installed-checks.sh "${debs[@]}" 2>&1 | tee "$log" || status=$?
fi
line=$(grep -E '^installed-checks: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1 || true)
if [[ "$line" =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
  passed=$((passed + BASH_REMATCH[1]))
  failed=$((failed + BASH_REMATCH[2]))
elif [[ $status -ne 0 ]]; then
  failed=$((failed + 1))
fi
finish
