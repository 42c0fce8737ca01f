#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the Debian binary packages of ac3krn and checks them with lintian.
#
#   scripts/package.sh [OUTPUT_DIR]
#
# Installs what the build needs (scripts/deps.sh, debhelper, dpkg-dev,
# lintian), copies the tree's sources (what git tracks, as they are in the
# work tree, and new files it does not ignore) into OUTPUT_DIR (default
# build-deb/), builds there with dpkg-buildpackage -b, and runs lintian on
# the result: any E: or W: line fails the script. The packages land in
# OUTPUT_DIR, whose path the last line prints.
#
# DEB_BUILD_OPTIONS is passed on; when it is unset the build runs with
# nocheck (the test suite is scripts/test.sh) and parallel=<cores>.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

ac3krn_require_packages "${ac3krn_build_packages[@]}" "${ac3krn_package_packages[@]}"

out=$(realpath -m "${1:-build-deb}")
version=$(dpkg-parsechangelog -S Version)
src="$out/ac3krn-$version"
jobs=$(nproc 2>/dev/null || echo 2)
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-nocheck parallel=$jobs}
profiles=()
if [[ " $DEB_BUILD_OPTIONS " == *" nocheck "* ]]; then
  profiles=(-Pnocheck)
fi

echo "==> package: ac3krn $version in $src (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)"
rm -rf "$out"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e "$f" || -L "$f" ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude='./.git' -cf - . | tar -xf - -C "$src"
fi

(cd "$src" && dpkg-buildpackage -b -us -uc "${profiles[@]}") >"$out/build.log" 2>&1 || {
  tail -n 60 "$out/build.log"
  echo "package: dpkg-buildpackage failed (log: $out/build.log)" >&2
  exit 1
}

changes=$(ls "$out"/ac3krn_"${version}"_*.changes)
echo "==> package: lintian $(basename "$changes")"
lintian_log="$out/lintian.log"
lintian --no-cfg "$changes" >"$lintian_log" 2>&1 || true
cat "$lintian_log"
bad=$(grep -cE '^[EW]: ' "$lintian_log" || true)
overridden=$(lintian --no-cfg --show-overrides "$changes" 2>/dev/null | grep -cE '^O: ' || true)
echo "package: lintian: $bad error or warning line(s), $overridden override(s) in use"

echo "==> package: built"
for deb in "$out"/*.deb; do
  printf '  %s\n' "$(basename "$deb")"
done
if [[ "$bad" -ne 0 ]]; then
  echo "package: lintian reported errors or warnings (above)" >&2
  exit 1
fi
echo "package: the packages are in $out"
