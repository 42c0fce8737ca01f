#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Throughput of the GStreamer element against ac3enc on the same 60-second
# 6-channel 48 kHz file (448 kbit/s, the default for 5.1), made by
# make_music_wav:
#   - ac3enc -q IN OUT;
#   - gst-launch-1.0 filesrc ! wavparse ! ac3krnenc ! fakesink;
#   - gst-launch-1.0 filesrc ! wavparse ! fakesink, the pipeline without the
#     encoder, for what reading and parsing the file costs in GStreamer.
# Each is the best of five runs, start-up included; throughput is seconds
# of audio per second of wall time (x real time).
#
#   bash bench/gst_throughput.sh [BUILD_DIR]    (default build-perf)
#
# The build directory must hold tools/ac3enc, bench/make_music_wav and
# gst/libgstac3krn.so
# (cmake --build BUILD_DIR --target ac3enc make_music_wav gstac3krn).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build-perf}
enc=$build/tools/ac3enc
gen=$build/bench/make_music_wav
plugin=$build/gst/libgstac3krn.so
for f in "$enc" "$gen" "$plugin"; do
  [[ -e $f ]] || { echo "gst_throughput.sh: $f not built" >&2; exit 1; }
done
command -v gst-launch-1.0 >/dev/null || { echo "gst_throughput.sh: gst-launch-1.0 not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=60
"$gen" "$work/in.wav" $seconds 6 1

# The element from the build tree, with a registry of its own.
unset GST_PLUGIN_PATH_1_0 GST_REGISTRY_1_0
export GST_PLUGIN_PATH=$build/gst GST_REGISTRY=$work/registry.bin
gst-inspect-1.0 ac3krnenc >/dev/null

now() { date +%s.%N; }
# best COMMAND...: the shortest wall time of five runs, in seconds.
best() {
  local b="" t0 t1 w
  for _ in 1 2 3 4 5; do
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    w=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    if [[ -z $b ]] || awk -v w="$w" -v b="$b" 'BEGIN { exit !(w < b) }'; then b=$w; fi
  done
  echo "$b"
}
report() {
  printf '%-48s %7.3f s  %5.0fx real time\n' "$1" "$2" "$(awk -v a=$seconds -v w="$2" 'BEGIN { print a / w }')"
}

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores"
echo "$(gst-launch-1.0 --version | sed -n 2p); ${seconds} s of 6-channel 48 kHz audio, 448 kbit/s"
t_enc=$(best "$enc" -q "$work/in.wav" "$work/out.ac3")
t_gst=$(best gst-launch-1.0 -q filesrc location="$work/in.wav" ! wavparse ! ac3krnenc ! fakesink)
t_parse=$(best gst-launch-1.0 -q filesrc location="$work/in.wav" ! wavparse ! fakesink)
report "ac3enc" "$t_enc"
report "filesrc ! wavparse ! ac3krnenc ! fakesink" "$t_gst"
report "filesrc ! wavparse ! fakesink (no encoder)" "$t_parse"
awk -v g="$t_gst" -v e="$t_enc" 'BEGIN { printf "element / ac3enc wall time: %.2f\n", g / e }'
