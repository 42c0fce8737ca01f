#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Windows build: cross-compiles libac3krn-1.dll and ac3enc.exe for
# 64-bit Windows with Debian's mingw-w64, packs ac3krn-<version>-win64.zip,
# and runs the Windows tests under Wine (tests/windows/wine_test.sh) on the
# files the zip holds.
#
#   scripts/windows.sh           build, pack and test
#   scripts/windows.sh --no-test build and pack only
#
# The build goes to build-windows/x86_64/, the zip to build-windows/. The
# tests compare ac3enc.exe with the Linux ac3enc: AC3KRN_NATIVE_AC3ENC names
# one already built (scripts/test.sh passes build/tools/ac3enc), else it is
# built in build-windows/native/. Wine runs headless in a prefix of its own,
# build-windows/wine/, made once per run; nothing outside build-windows/ is
# touched but the packages installed.
#
# Ends with "windows: N passed, M failed"; exits nonzero when the build or
# a test failed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

test=1
[[ "${1:-}" == --no-test ]] && test=0

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
[[ $test == 1 ]] && packages+=(wine64 g++ pkg-config libflac-dev libsndfile1-dev libsoxr-dev
  libebur128-dev)
ac3krn_require_packages "${packages[@]}"

jobs=${AC3KRN_JOBS:-$(nproc 2>/dev/null || echo 2)}
root=$PWD/build-windows
dir=$root/x86_64
mkdir -p "$root"
start=$SECONDS

echo "==> windows: configure and build in build-windows/x86_64/"
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAC3KRN_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" \
  -DAC3KRN_BUILD_GSTREAMER=OFF -DAC3KRN_BUILD_ALSA_PLUGIN=OFF >"$root/build.log" 2>&1 &&
  cmake --build "$dir" -j "$jobs" >>"$root/build.log" 2>&1; }; then
  tail -n 40 "$root/build.log"
  echo "windows: BUILD FAILED (see build-windows/build.log)"
  echo "windows: 0 passed, 1 failed"
  exit 1
fi

# The release archive.
version=$(sed -n 's/^project(ac3krn VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=ac3krn-$version-win64
stage=$root/$name
rm -rf "$stage" "$root/$name.zip"
mkdir -p "$stage"
cp "$dir/tools/ac3enc.exe" "$dir/src/libac3krn-1.dll" "$dir/src/libac3krn.dll.a" \
  src/api/ac3krn.def include/ac3krn.h README.md LICENSE "$stage/"
x86_64-w64-mingw32-strip "$stage/ac3enc.exe" "$stage/libac3krn-1.dll"
(cd "$root" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "==> windows: build-windows/$name.zip ($(stat -c %s "$root/$name.zip") bytes," \
  "built in $((SECONDS - start)) s)"
[[ $test == 1 ]] || exit 0

native=${AC3KRN_NATIVE_AC3ENC:-}
if [[ -z "$native" ]]; then
  echo "==> windows: the Linux ac3enc to compare with, in build-windows/native/"
  cmake -S . -B "$root/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DAC3KRN_BUILD_GSTREAMER=OFF -DAC3KRN_BUILD_ALSA_PLUGIN=OFF -DAC3KRN_BUILD_EXAMPLES=OFF \
    >"$root/native.log" 2>&1 &&
    cmake --build "$root/native" -j "$jobs" --target ac3enc >>"$root/native.log" 2>&1 || {
    tail -n 40 "$root/native.log"
    echo "windows: 0 passed, 1 failed"
    exit 1
  }
  native=$root/native/tools/ac3enc
fi

# Wine without a display, with a prefix of its own, made anew each run.
export WINE=/usr/lib/wine/wine64 WINEPREFIX=$root/wine WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"
echo "==> windows: wineboot, then the tests under Wine"
"$WINE" wineboot --init >"$root/wineboot.log" 2>&1 || {
  cat "$root/wineboot.log"
  echo "windows: 0 passed, 1 failed"
  exit 1
}
status=0
bash tests/windows/wine_test.sh "$dir" "$stage" "$native" 2>&1 | tee "$root/test.log" || status=$?
/usr/lib/wine/wineserver -k 2>/dev/null || true
line=$(grep -E '^wine tests: [0-9]+ passed, [0-9]+ failed$' "$root/test.log" || true)
echo "==> windows: build and tests in $((SECONDS - start)) s"
if [[ -z "$line" ]]; then
  echo "windows: 0 passed, 1 failed"
  exit 1
fi
echo "windows: ${line#wine tests: }"
exit "$status"
