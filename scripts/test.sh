#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds everything and runs the whole test suite:
#   0. clang-format's check of the sources against .clang-format;
#   1. Release build with -Werror in build/, every test;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/, every test;
#   3. ThreadSanitizer build in build-tsan/, the tests labelled "concurrency";
#   4. scripts/cross.sh: -Werror builds for s390x, aarch64, armhf, i686 (with
#      and without SSE2) and x86-64 without SIMD in build-cross/, their tests
#      run under qemu-user or natively (AC3KRN_CROSS_TARGETS="s390x armhf"
#      picks targets, AC3KRN_CROSS_TARGETS=none skips the step);
#   5. scripts/pipewire.sh: the ALSA plugin under PipeWire and real writers
#      on a real-time test card (AC3KRN_PIPEWIRE=none skips it);
#   6. scripts/cpu-models.sh: checkasm, the reference streams and the level
#      equivalence test under qemu-x86_64 on CPUs without AVX2, without
#      PCLMUL and with SSE2 alone (AC3KRN_CPU_MODELS=none skips it);
#   7. scripts/windows.sh: the Windows build (mingw-w64) in build-windows/,
#      its zip, and its tests under Wine (AC3KRN_WINDOWS=none skips it);
#   8. scripts/web.sh: the WebAssembly build, the npm package's tests in
#      Node and the demo page's in headless Chromium (AC3KRN_WEB=none skips
#      it);
#   9. scripts/installed-test.sh: the Debian packages built and checked by
#      lintian, the library's ABI against the 1.0.0 baseline, the packages
#      installed, used and purged (AC3KRN_INSTALLED_TEST=none skips it);
#  10. when clang and fuzz/run.sh are there, a one-minute fuzzing run.
# Every step runs even when an earlier one failed; the script ends with the
# test summaries and exits nonzero if anything failed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

ac3krn_require_packages "${ac3krn_build_packages[@]}" "${ac3krn_test_packages[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
echo "==> $(cmake --version | head -n 1); $(c++ --version | head -n 1); $jobs jobs"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

summary=()
failures=0
total_passed=0
total_failed=0

# -DNAME=VALUE for each build option NAME=VALUE the project defines, so that
# the sanitizer builds can leave out benchmarks and fuzz targets once those
# options exist.
existing_options() {
  local opt
  for opt in "$@"; do
    if grep -qsE "option\\(${opt%%=*}[[:space:]]" CMakeLists.txt ./*/CMakeLists.txt cmake/*.cmake; then
      printf -- '-D%s\n' "$opt"
    fi
  done
}

# Sanitizer runtimes need a fixed shadow layout; with address randomisation
# off they cannot collide with a randomly placed mapping.
no_aslr=()
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then
  no_aslr=(setarch "$(uname -m)" -R)
fi

# step NAME BUILD_DIR "CMAKE OPTIONS" [CTEST OPTIONS...]
step() {
  local name=$1 dir=$2 options=$3 start=$SECONDS
  shift 3
  echo
  echo "==> $name: configure and build in $dir/"
  # shellcheck disable=SC2086 # options are separate words
  if ! { cmake -S . -B "$dir" -G Ninja $options && cmake --build "$dir" -j "$jobs"; }; then
    summary+=("$name: BUILD FAILED")
    failures=$((failures + 1))
    return 0
  fi
  echo "==> $name: ctest $*"
  local status=0
  # A hung test fails after 15 minutes instead of holding the whole run.
  "${run_prefix[@]}" ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 "$@" 2>&1 \
    | tee "$logs/$name.log" || status=$?
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+|No tests were found' \
    "$logs/$name.log" | tail -n 1 || true)
  if [[ "$line" =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    total_failed=$((total_failed + BASH_REMATCH[1]))
    total_passed=$((total_passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
  if [[ $status -ne 0 ]]; then
    failures=$((failures + 1))
    summary+=("$name: FAILED: ${line:-ctest exited with $status} ($((SECONDS - start)) s)")
  else
    summary+=("$name: ${line:-no tests matched $*} ($((SECONDS - start)) s)")
  fi
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# One style for the C and C++ sources (.clang-format).
echo "==> format: clang-format --dry-run"
mapfile -t sources < <(git ls-files -- '*.c' '*.cpp' '*.h' 2>/dev/null |
  grep -E '^(src|host|tools|alsa|gst|tests|bench|fuzz)/' || true)
if [[ ${#sources[@]} -eq 0 ]]; then
  summary+=("format: skipped (not a git checkout)")
elif clang-format --dry-run -Werror "${sources[@]}" 2>"$logs/format.log"; then
  summary+=("format: ${#sources[@]} files as .clang-format has them")
else
  head -n 40 "$logs/format.log"
  failures=$((failures + 1))
  summary+=("format: FAILED: run clang-format -i on the files above")
fi

run_prefix=(env)
step "release" build "-DCMAKE_BUILD_TYPE=Release -DAC3KRN_WERROR=ON -DAC3KRN_BUILD_BENCH=ON"

lean=$(existing_options AC3KRN_BUILD_BENCH=OFF AC3KRN_BUILD_FUZZERS=OFF | tr '\n' ' ')
run_prefix=(env "${no_aslr[@]}")
step "asan+ubsan" build-asan \
  "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DAC3KRN_SANITIZE=address,undefined $lean"
step "tsan" build-tsan "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DAC3KRN_SANITIZE=thread $lean" \
  -L concurrency --no-tests=ignore

# script_stage NAME SKIP_VARIABLE COMMAND...: runs a stage that is a script
# of its own, unless SKIP_VARIABLE is set to "none". The script ends with a
# line "NAME: N passed, N failed", which counts into the totals.
script_stage() {
  local name=$1 skip=$2 start=$SECONDS status=0 line
  shift 2
  echo
  if [[ "${!skip:-}" == none ]]; then
    summary+=("$name: skipped ($skip=none)")
    return 0
  fi
  echo "==> $name: $*"
  "$@" 2>&1 | tee "$logs/$name.log" || status=$?
  line=$(grep -E "^$name: [0-9]+ passed, [0-9]+ failed\$" "$logs/$name.log" | tail -n 1 || true)
  if [[ "$line" =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
    total_passed=$((total_passed + BASH_REMATCH[1]))
    total_failed=$((total_failed + BASH_REMATCH[2]))
  fi
  local took="$((SECONDS - start)) s"
  if [[ $status -ne 0 ]]; then
    failures=$((failures + 1))
    summary+=("$name: FAILED: ${line#"$name: "} ($took)")
  else
    summary+=("$name: ${line#"$name: "} ($took)")
  fi
}

# shellcheck disable=SC2086 # target names are separate words
script_stage cross AC3KRN_CROSS_TARGETS bash scripts/cross.sh ${AC3KRN_CROSS_TARGETS:-}

# The plugin under PipeWire, PulseAudio clients and ordinary writers on a
# card that keeps real time (AC3KRN_PIPEWIRE=none skips it); the x86-64
# dispatch on smaller CPUs under qemu (AC3KRN_CPU_MODELS=none skips it).
# Both use the release build.
script_stage pipewire AC3KRN_PIPEWIRE bash scripts/pipewire.sh build
script_stage cpu-models AC3KRN_CPU_MODELS bash scripts/cpu-models.sh build

# The Windows build under Wine; ac3enc.exe is compared with the Linux
# ac3enc of the release step.
native=""
[[ -x build/tools/ac3enc ]] && native=$PWD/build/tools/ac3enc
AC3KRN_NATIVE_AC3ENC=$native script_stage windows AC3KRN_WINDOWS bash scripts/windows.sh

# The WebAssembly module, the npm package in Node and the page in Chromium.
script_stage web AC3KRN_WEB bash scripts/web.sh

# The Debian packages: built, checked by lintian and abidiff, installed,
# used and purged.
script_stage installed AC3KRN_INSTALLED_TEST bash scripts/installed-test.sh

echo
if ! command -v clang >/dev/null 2>&1; then
  summary+=("fuzz: skipped (clang not installed)")
elif [[ ! -f fuzz/run.sh ]]; then
  summary+=("fuzz: skipped (no fuzz/run.sh)")
else
  # In CI the fuzzers start from a fixed seed, so a finding there can be
  # replayed; elsewhere every run explores anew.
  [[ -n "${CI:-}" ]] && export AC3KRN_FUZZ_SEED=${AC3KRN_FUZZ_SEED:-1}
  echo "==> fuzz: bash fuzz/run.sh 60${AC3KRN_FUZZ_SEED:+ (seed $AC3KRN_FUZZ_SEED)}"
  fuzz_start=$SECONDS
  if bash fuzz/run.sh 60; then
    summary+=("fuzz: passed ($((SECONDS - fuzz_start)) s)")
  else
    summary+=("fuzz: FAILED ($((SECONDS - fuzz_start)) s)")
    failures=$((failures + 1))
  fi
fi

echo
echo "==> summary"
printf '%s\n' "${summary[@]}"
echo "total: $total_passed passed, $total_failed failed"
if [[ $failures -ne 0 ]]; then
  echo "test.sh: $failures step(s) failed" >&2
  exit 1
fi
