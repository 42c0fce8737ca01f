#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The CPU-model stage of the test suite: the x86-64 build's dispatch tests
# on smaller CPUs than this machine's, under qemu-x86_64 (qemu-user), whose
# CPUID is the model's. A form installed for a CPU that lacks its
# instructions dies there with SIGILL, which the CPU-flag mask of the
# tests (it only lowers the flags the CPU reports) cannot show.
#
#   scripts/cpu-models.sh [BUILD_DIR]      (default: build)
#
# Models: SandyBridge (AVX but no AVX2), Nehalem (SSE4.2 but no PCLMUL or
# AVX), qemu64 without SSE3 (SSE2 alone). On each: checkasm, the reference
# streams (vectors_test) and the level-equivalence test, all at once.
#
# Prints one line per run and ends with "cpu-models: N passed, M failed";
# exits nonzero when a run failed. Only on x86-64; elsewhere it does nothing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

build=${1:-build}
if [[ "$(uname -m)" != x86_64 ]]; then
  echo "cpu-models: 0 passed, 0 failed (not an x86-64 machine)"
  exit 0
fi
ac3krn_require_packages "${ac3krn_build_packages[@]}" qemu-user
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target checkasm vectors_test level_equivalence_test

models=("SandyBridge" "Nehalem" "qemu64,-sse3")
tests=(checkasm vectors_test level_equivalence_test)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# A SIGILL leaves no core file behind.
ulimit -c 0
start=$SECONDS
for model in "${models[@]}"; do
  for test in "${tests[@]}"; do
    (
      status=0
      cd "$build/tests"
      qemu-x86_64 -cpu "$model" "./$test" >"$logs/$model.$test.log" 2>&1 || status=$?
      echo "$status" >"$logs/$model.$test.status"
    ) &
  done
done
wait

passed=0 failed=0
for model in "${models[@]}"; do
  for test in "${tests[@]}"; do
    status=$(cat "$logs/$model.$test.status")
    if [[ $status -eq 0 ]]; then
      passed=$((passed + 1))
      echo "cpu-models $model: $test passed"
    else
      failed=$((failed + 1))
      # 132: killed by SIGILL, an instruction the CPU does not have.
      why="exit status $status"
      [[ $status -eq 132 ]] && why="SIGILL: an instruction this CPU lacks"
      echo "cpu-models $model: $test FAILED ($why)"
      tail -n 5 "$logs/$model.$test.log" | sed 's/^/    /'
    fi
  done
done
echo "cpu-models: ${#models[@]} models in $((SECONDS - start)) s"
echo "cpu-models: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
