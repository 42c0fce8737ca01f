#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Throughput of the ac3enc command-line encoder on 60-second 6-channel
# 48 kHz files (448 kbit/s), made by make_music_wav:
#   - one file, single-threaded (the best of three runs);
#   - the batch mode `ac3enc -j N -o DIR` on 8 such files with N = 1, 2, 4
#     and all cores, with the scaling ratio against N = 1.
# Throughput is seconds of audio per second of wall time (x real time).
#
#   bash bench/ac3enc_throughput.sh [BUILD_DIR]    (default build-perf)
#
# The build directory must hold tools/ac3enc and bench/make_music_wav
# (cmake --build BUILD_DIR --target ac3enc make_music_wav).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build-perf}
enc=$build/tools/ac3enc
gen=$build/bench/make_music_wav
for exe in "$enc" "$gen"; do
  [[ -x $exe ]] || { echo "ac3enc_throughput.sh: $exe not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=60
files=8
for i in $(seq 1 $files); do "$gen" "$work/in$i.wav" $seconds 6 "$i"; done

now() { date +%s.%N; }
# rate AUDIO_SECONDS WALL_SECONDS
rate() { awk -v a="$1" -v w="$2" 'BEGIN { printf "%.0f", a / w }'; }

best=""
for run in 1 2 3; do
  t0=$(now)
  "$enc" -q -b 448 "$work/in1.wav" "$work/single.ac3"
  t1=$(now)
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  if [[ -z $best ]] || awk -v w="$wall" -v b="$best" 'BEGIN { exit !(w < b) }'; then best=$wall; fi
done
echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores"
printf 'single file, 1 thread: %.3f s for %d s of 6-channel audio = %sx real time\n' \
  "$best" $seconds "$(rate $seconds "$best")"

cores=$(nproc)
declare -A wall_of
for n in 1 2 4 "$cores"; do
  [[ -n ${wall_of[$n]:-} ]] && continue
  rm -rf "$work/out" && mkdir "$work/out"
  t0=$(now)
  "$enc" -q -b 448 -j "$n" -o "$work/out" "$work"/in*.wav
  t1=$(now)
  wall_of[$n]=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
done
echo "batch of $files files (${seconds} s each):"
for n in 1 2 4 "$cores"; do
  w=${wall_of[$n]}
  printf '  -j %-3s %7.3f s  %6sx real time  scaling %.2f\n' "$n" "$w" \
    "$(rate $((seconds * files)) "$w")" "$(awk -v a="${wall_of[1]}" -v b="$w" 'BEGIN { print a / b }')"
  [[ $n == "$cores" ]] && break
done
