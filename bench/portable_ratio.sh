#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The portable build against the SIMD build, stage by stage: runs the
# encode_bench of both build directories in turn on one core, ROUNDS times,
# and prints per benchmark the minimum over the rounds of each (ns per
# frame) and their ratio.
#
#   bash bench/portable_ratio.sh SIMD_BUILD PORTABLE_BUILD [ROUNDS] [CORE]
#
# SIMD_BUILD is configured as usual, PORTABLE_BUILD with -DAC3KRN_SIMD=OFF,
# both with -DAC3KRN_BUILD_BENCH=ON and encode_bench built.
set -euo pipefail
simd=$1
portable=$2
rounds=${3:-9}
core=${4:-2}
filter='BM_(EncodeFrame|Transform|Analysis|ExponentStage|Search|Bitstream)/'
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for _ in $(seq "$rounds"); do
  for b in simd portable; do
    dir=${!b}
    taskset -c "$core" "$dir/bench/encode_bench" --benchmark_filter="$filter" \
      --benchmark_min_time=0.1 --benchmark_format=csv 2>/dev/null | grep '^"BM' >>"$out/$b.csv"
  done
done
for b in simd portable; do
  awk -F, '{ gsub(/"/, "", $1); if (!($1 in m) || $3 < m[$1]) m[$1] = $3 }
           END { for (k in m) printf "%s %.0f\n", k, m[k] }' "$out/$b.csv" | sort >"$out/$b.min"
done
printf '%-24s %10s %10s %6s\n' benchmark simd portable ratio
join "$out/simd.min" "$out/portable.min" |
  awk '{ printf "%-24s %10d %10d %6.2f\n", $1, $2, $3, $3 / $2 }'
