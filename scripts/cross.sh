#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The cross-architecture stage of the test suite: builds the project with
# -Werror for other CPUs and runs its tests there.
#
#   scripts/cross.sh [TARGET...]      (default: every target)
#
# Targets:
#   s390x          big-endian 64-bit, Debian's s390x cross compiler, qemu-s390x
#   aarch64        64-bit ARM, qemu-aarch64
#   armhf          32-bit ARM (ARMv7 with VFP), qemu-arm
#   i686           32-bit x86 with x87 floating point and no SSE, run natively
#                  through the target's dynamic loader
#   i686-sse2      32-bit x86 with SSE2 (compiles the SSE2 forms), likewise
#   x86_64-nosimd  this machine's compiler with AC3KRN_SIMD=OFF: the portable
#                  code only, the whole suite
#
# Every foreign target runs the whole suite except the packaging tests that
# build a host program and run it without the emulator (and, under qemu,
# two long tests, see emulated_skip); the GStreamer element is not built for
# them (its tests run in the native stages), nor is the ALSA plugin. Build
# trees go to build-cross/<target>/. The target's GoogleTest, liba52 and
# ac3enc's libraries come from Debian: the packages (with the libraries they
# need) are fetched with apt-get download, through an apt state of its own under build-cross/apt/ (its own
# package lists for the target architectures, removed afterwards), which
# leaves the system's package lists, dpkg's architectures and the installed
# packages alone; they are unpacked with dpkg-deb -x into
# build-cross/sysroots/<arch>/, which later runs reuse.
#
# Prints one line per target and ends with "cross: N passed, M failed";
# exits nonzero when a build or a test failed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

all_targets=(s390x aarch64 armhf i686 i686-sse2 x86_64-nosimd)
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")

# target -> toolchain file, Debian architecture
declare -A toolchain=(
  [s390x]=s390x-linux-gnu [aarch64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf
  [i686]=i686-linux-gnu [i686-sse2]=i686-sse2-linux-gnu [x86_64-nosimd]="")
declare -A deb_arch=(
  [s390x]=s390x [aarch64]=arm64 [armhf]=armhf [i686]=i386 [i686-sse2]=i386 [x86_64-nosimd]="")
declare -A compiler_package=(
  [s390x]=g++-s390x-linux-gnu [aarch64]=g++-aarch64-linux-gnu
  [armhf]=g++-arm-linux-gnueabihf [i686]=g++-i686-linux-gnu [i686-sse2]=g++-i686-linux-gnu
  [x86_64-nosimd]=g++)
# These start a host program built for the target without the emulator.
native_only='^packaging\.(host_|example$)'
# Under emulation (a minute or more each there) these two are left to the
# native targets: the table of safe bit rates re-derives a measured table by
# encoding hard signals at every rate, and depends only on the streams,
# which combinations_test compares byte for byte; the RF64 read of 4 GiB of
# zeros checks 64-bit sizes, which the 32-bit i686 targets run natively.
emulated_skip='^(SafeBitRates\.GeneratorReproducesCommittedTable|WavReader\.StreamedRf64PastFourGiB)$'
declare -A emulated=([s390x]=1 [aarch64]=1 [armhf]=1)

packages=(cmake ninja-build g++ pkg-config libgtest-dev liba52-0.7.4-dev libebur128-dev)
archs=()
for t in "${targets[@]}"; do
  if [[ ! -v "toolchain[$t]" ]]; then
    echo "cross.sh: unknown target '$t' (targets: ${all_targets[*]})" >&2
    exit 2
  fi
  packages+=("${compiler_package[$t]}")
  a=${deb_arch[$t]}
  if [[ -n "$a" ]]; then
    [[ "$a" != i386 ]] && packages+=(qemu-user)
    [[ " ${archs[*]} " == *" $a "* ]] || archs+=("$a")
  fi
done
# shellcheck disable=SC2046 # one package name per word
ac3krn_require_packages $(printf '%s\n' "${packages[@]}" | sort -u)

jobs=${AC3KRN_JOBS:-$(nproc 2>/dev/null || echo 2)}
root=$PWD/build-cross
mkdir -p "$root"

# The target libraries the tests and ac3enc link: GoogleTest (static, with
# its CMake package), liba52, libebur128, libFLAC, libsndfile and libsoxr
# with their headers; the libraries these need come along (every dependency
# apt names, but those that the cross compiler's own packages provide).
sysroot_packages=(libgtest-dev liba52-0.7.4-dev libebur128-dev libflac-dev libsndfile1-dev
  libsoxr-dev)
from_toolchain='^(libc6|libgcc-s1|libstdc\+\+6|gcc-12-base|googletest)$'

make_sysroots() {
  local need=() a
  for a in "${archs[@]}"; do
    [[ "$(cat "$root/sysroots/$a/.complete" 2>/dev/null)" == "${sysroot_packages[*]}" ]] ||
      need+=("$a")
  done
  [[ ${#need[@]} -eq 0 ]] && return 0
  local state=$root/apt
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/debs"
  local -a opts=(-q -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache"
    -o Dir::State::status=/dev/null -o Debug::NoLocking=1)
  [[ "$(id -u)" -eq 0 ]] && opts+=(-o APT::Sandbox::User=root)
  for a in "${need[@]}"; do opts+=(-o "APT::Architectures::=$a"); done
  echo "==> cross: package lists for ${need[*]}"
  apt-get "${opts[@]}" update >"$state/update.log" 2>&1 || {
    cat "$state/update.log" >&2
    return 1
  }
  for a in "${need[@]}"; do
    local dir=$root/sysroots/$a debs=$state/debs/$a p
    local -a all
    rm -rf "$dir" "$debs"
    mkdir -p "$dir" "$debs"
    mapfile -t all < <(apt-cache "${opts[@]}" depends --recurse --no-recommends --no-suggests \
      --no-conflicts --no-breaks --no-replaces --no-enhances "${sysroot_packages[@]/%/:$a}" |
      grep -v -e '^ ' -e '^<' | sed 's/:.*//' | sort -u | grep -vE "$from_toolchain")
    echo "==> cross: unpacking ${#all[@]} packages ($a) into $dir"
    (cd "$debs" && apt-get "${opts[@]}" download "${all[@]/%/:$a}") >"$debs.log" 2>&1 || {
      cat "$debs.log" >&2
      return 1
    }
    for p in "$debs"/*.deb; do dpkg-deb -x "$p" "$dir"; done
    echo "${sysroot_packages[*]}" >"$dir/.complete"
  done
  # The package lists are only needed again for a new sysroot.
  rm -rf "$state"
}

# build_target TARGET: configures and builds build-cross/TARGET/; the log
# goes to build-cross/TARGET.log.
build_target() {
  local t=$1 dir=$root/$1 log=$root/$1.log
  local -a options=(-DCMAKE_BUILD_TYPE=Release -DAC3KRN_WERROR=ON -DAC3KRN_BUILD_BENCH=OFF)
  if [[ -n "${toolchain[$t]}" ]]; then
    options+=(-DAC3KRN_BUILD_GSTREAMER=OFF
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/${toolchain[$t]}.cmake"
      -DAC3KRN_CROSS_SYSROOT="$root/sysroots/${deb_arch[$t]}")
  else
    options+=(-DAC3KRN_SIMD=OFF)
  fi
  echo "==> cross $t: configure and build in build-cross/$t/"
  cmake -S . -B "$dir" -G Ninja "${options[@]}" >"$log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" >>"$log" 2>&1 || return 1
  # The decoding and ac3enc tests are only built with the checker and the
  # encoder: a target without them would pass on less than the suite.
  local program
  for program in tests/a52check tools/ac3enc; do
    if [[ ! -x "$dir/$program" ]]; then
      echo "cross $t: $program was not built (see the configure output in build-cross/$t.log)" >>"$log"
      return 1
    fi
  done
}

# test_target TARGET BUILD_SECONDS: runs the target's tests and writes its
# summary line to build-cross/TARGET.result.
test_target() {
  local t=$1 built=$2 dir=$root/$1 log=$root/$1.log start=$SECONDS
  local -a tests=(-E "$native_only")
  [[ -v "emulated[$t]" ]] && tests=(-E "$native_only|$emulated_skip")
  [[ -z "${toolchain[$t]}" ]] && tests=()
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "${tests[@]}" \
    >>"$log" 2>&1 || status=$?
  local line took="build $built s, tests $((SECONDS - start)) s"
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+|No tests were found' "$log" |
    tail -n 1 || true)
  if [[ $status -ne 0 ]]; then
    grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|Not Run|SEGFAULT|Subprocess)' "$log" || true
    echo "cross $t: FAILED: ${line:-ctest exited with $status} ($took; see build-cross/$t.log)"
  else
    echo "cross $t: ${line:-no tests} ($took)"
  fi >"$root/$t.result"
}

start=$SECONDS
if [[ ${#archs[@]} -gt 0 ]] && ! make_sysroots; then
  echo "cross: FAILED: the target libraries could not be fetched" >&2
  exit 1
fi
echo "==> cross: target libraries ready ($((SECONDS - start)) s)"

# The builds run one after another with every core; each target's tests
# start as soon as it is built and run beside the next builds, since a few
# long single-threaded tests (under emulation) would otherwise leave most
# cores idle.
pids=()
for t in "${targets[@]}"; do
  rm -f "$root/$t.result"
  start=$SECONDS
  if build_target "$t"; then
    echo "==> cross $t: built; its tests run in the background"
    test_target "$t" $((SECONDS - start)) &
    pids+=($!)
  else
    tail -n 40 "$root/$t.log"
    echo "cross $t: BUILD FAILED ($((SECONDS - start)) s; see build-cross/$t.log)" >"$root/$t.result"
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

passed=0
failed=0
failures=0
for t in "${targets[@]}"; do
  line=$(cat "$root/$t.result" 2>/dev/null || echo "cross $t: FAILED: no result")
  echo "$line"
  [[ "$line" == *FAILED* ]] && failures=$((failures + 1))
  if [[ "$line" =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
done
echo "cross: $passed passed, $failed failed"
[[ $failures -eq 0 ]]
