#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the libFuzzer targets with clang in their own build directory and
# runs each for a share of SECONDS (default 60), starting from the committed
# seed corpus. Fails when a target finds a crash, a sanitizer report, a leak
# or a failed check.
#
#   bash fuzz/run.sh [SECONDS]
#
# Environment: AC3KRN_FUZZ_BUILD (build directory, default build-fuzz),
# AC3KRN_FUZZ_JOBS (parallel fuzzing processes per target, default 1),
# AC3KRN_FUZZ_SEED (libFuzzer's random seed; default: a new one every run).
# CI sets the seed, so that a run there repeats the same mutations as far as
# its time allows and any finding can be replayed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-60}
build=${AC3KRN_FUZZ_BUILD:-build-fuzz}
jobs=${AC3KRN_FUZZ_JOBS:-1}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz/run.sh: clang++ not found" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAC3KRN_BUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DAC3KRN_BUILD_BENCH=OFF \
  -DAC3KRN_BUILD_EXAMPLES=OFF >/dev/null
# The targets this configuration has (the input pipeline's needs its libraries).
read -r -a targets <"$build/fuzz/targets.txt"
cmake --build "$build" --target "${targets[@]}"

share=$((seconds / ${#targets[@]}))
((share < 1)) && share=1
build=$(cd "$build" && pwd)
root=$(pwd)
parallel=()
# Several processes per target; libFuzzer then writes fuzz-N.log files into
# the working directory, which is the build directory.
((jobs > 1)) && parallel=(-jobs="$jobs" -workers="$jobs")
seed=()
[[ -n "${AC3KRN_FUZZ_SEED:-}" ]] && seed=(-seed="$AC3KRN_FUZZ_SEED")
status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  seeds=$root/fuzz/corpus/$name
  work=$build/corpus/$name
  artifacts=$build/artifacts/$name/
  mkdir -p "$work" "$artifacts"
  echo "==> $t for ${share}s"
  # New inputs go to the work corpus; the committed seeds are only read.
  if ! (cd "$build" && "$build/fuzz/$t" -max_total_time="$share" -timeout=20 \
      -rss_limit_mb=2048 "${parallel[@]}" "${seed[@]}" -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$work" "$seeds") 2>"$build/$t.log"; then
    echo "fuzz/run.sh: $t FAILED; log $build/$t.log, inputs in $artifacts" >&2
    tail -n 40 "$build/$t.log" >&2
    status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$build/$t.log" || true
  fi
done
exit $status
