#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The WebAssembly stage of the test suite: builds the npm package in web/
# (`npm pack`, which builds the module with cmake/toolchains/wasm32-wasi.cmake
# in build-wasm/), runs the package's tests under Node's test runner on the
# unpacked tarball, then the demo page's test in headless Chromium, both
# against a native ac3enc.
#
#   scripts/web.sh
#
# ac3enc comes from the build directory in AC3KRN_WEB_NATIVE (default
# build/, the Release build of scripts/test.sh), built there when missing.
# The Node packages (playwright-core, which drives Debian's chromium and
# downloads no browser) come from web/package-lock.json through `npm ci`.
# Prints "web: N passed, M failed"; exits nonzero when a build or a test
# failed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

packages=("${ac3krn_web_packages[@]}")
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
ac3krn_require_packages "${ac3krn_build_packages[@]}" "${packages[@]}"
echo "==> web: node $(node --version), npm $(npm --version), $(chromium --version 2>/dev/null)"

jobs=${AC3KRN_JOBS:-$(nproc 2>/dev/null || echo 2)}
native=${AC3KRN_WEB_NATIVE:-build}
wasm=$PWD/build-wasm
passed=0
failed=0
fail_build() {
  echo "web: $1" >&2
  echo "web: $passed passed, $((failed + 1)) failed"
  exit 1
}

if [[ ! -f "$native/CMakeCache.txt" ]]; then
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF ||
    fail_build "configuring the native build failed"
fi
cmake --build "$native" -j "$jobs" --target ac3enc || fail_build "building ac3enc failed"
ac3enc=$(realpath "$native/tools/ac3enc")

echo "==> web: npm ci, npm pack"
mkdir -p "$wasm"
(cd web && npm ci --no-audit --no-fund) || fail_build "npm ci failed"
rm -f "$wasm"/ac3krn-*.tgz
(cd web && AC3KRN_WASM_BUILD="$wasm" npm pack --pack-destination "$wasm") ||
  fail_build "npm pack failed"
rm -rf "$wasm/package"
tar -xzf "$wasm"/ac3krn-*.tgz -C "$wasm"
echo "==> web: $(cd "$wasm" && ls ac3krn-*.tgz): $(stat -c %s "$wasm"/ac3krn-*.tgz) bytes;" \
  "module $(stat -c %s "$wasm/web/ac3krn.wasm") bytes, $(gzip -9c "$wasm/web/ac3krn.wasm" | wc -c) gzipped"

status=0
# run NAME COMMAND...: a Node test run, its counts added to the totals.
run() {
  local name=$1 log
  shift
  log=$(mktemp)
  echo "==> web: $name"
  local s=0
  "$@" 2>&1 | tee "$log" || s=$?
  local p f
  p=$(grep -E '^# pass [0-9]+$' "$log" | tail -n 1 | grep -oE '[0-9]+' || echo 0)
  f=$(grep -E '^# fail [0-9]+$' "$log" | tail -n 1 | grep -oE '[0-9]+' || echo 0)
  rm -f "$log"
  if [[ $s -ne 0 && $f -eq 0 ]]; then f=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
  [[ $s -eq 0 ]] || status=1
}
cd web
run "package tests on the packed tarball" \
  env AC3KRN_PACKAGE="$wasm/package" AC3ENC="$ac3enc" node --test --test-reporter=tap test/*.test.mjs
run "the demo page in headless Chromium" \
  env AC3ENC="$ac3enc" AC3KRN_SCREENSHOT="$wasm/demo.png" node --test --test-reporter=tap e2e/*.test.mjs

echo "web: $passed passed, $failed failed"
exit $status
