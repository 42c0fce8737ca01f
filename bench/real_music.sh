#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the real-music material of the benchmarks: a stereo WAV file and a
# six-channel one, 24 seconds at 48 kHz, from music that Debian ships in two
# game packages (nothing of it is kept in the repository):
#   - funnyboat 1.5-11: "Trip on the Funny Boat" by Joona "JDruid"
#     Karjalainen, Ogg Vorbis, 44.1 kHz stereo, 3 min 5 s (Expat licence);
#   - seahorse-adventures 1.1+dfsg-6: the game's music by "tim", Ogg
#     Vorbis, 44.1 kHz stereo, 1 minute a track (GPL-2).
# The packages are only downloaded and unpacked here (3.8 MB and 1.5 MB),
# not installed. GStreamer decodes and resamples the tracks to 48 kHz, and
# make_real_wav cuts them and builds the files:
#   stereo.wav   the funny-boat track from 60 s on;
#   6ch.wav      FL FR from the funny-boat track at 60 s, FC the mean of
#                seahorse track 1 at 10 s, LFE the same track's low band,
#                BL BR the funny-boat track at 120 s (WAV order).
#
#   bash bench/real_music.sh [BUILD_DIR [OUT_DIR]]
#       (defaults build-perf and BUILD_DIR/real-music)
#
# BUILD_DIR must hold bench/make_real_wav (cmake --build BUILD_DIR --target
# make_real_wav). real_music_bench reads the files from OUT_DIR (see
# BENCHMARKS.md).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=../scripts/deps.sh
source scripts/deps.sh
build=${1:-build-perf}
out=${2:-$build/real-music}
mix=$build/bench/make_real_wav
[[ -x $mix ]] || { echo "real_music.sh: $mix not built" >&2; exit 1; }
ac3krn_require_packages gstreamer1.0-tools gstreamer1.0-plugins-base

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fetch PACKAGE VERSION: downloads and unpacks one package into $work/PACKAGE.
fetch() {
  (cd "$work" && apt-get download -q "$1=$2" >/dev/null 2>&1) || {
    apt-get update -q >/dev/null
    (cd "$work" && apt-get download -q "$1=$2")
  }
  dpkg-deb -x "$work/$1_$2"_*.deb "$work/$1"
}
fetch funnyboat 1.5-11
fetch seahorse-adventures 1.1+dfsg-6

# decode OGG RAW: Ogg Vorbis to raw 48 kHz 16-bit stereo.
decode() {
  gst-launch-1.0 -q filesrc location="$1" ! oggdemux ! vorbisdec ! audioconvert \
    ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! filesink location="$2"
}
decode "$work/funnyboat/usr/share/games/funnyboat/data/JDruid-Trip_on_the_Funny_Boat.ogg" \
  "$work/boat.raw"
decode "$work/seahorse-adventures/usr/share/games/seahorse-adventures/data/music/1.ogg" \
  "$work/sea.raw"

seconds=24
"$mix" "$out/stereo.wav" $seconds "$work/boat.raw:60:0" "$work/boat.raw:60:1"
"$mix" "$out/6ch.wav" $seconds "$work/boat.raw:60:0" "$work/boat.raw:60:1" \
  "$work/sea.raw:10:m" "$work/sea.raw:10:m:lfe" "$work/boat.raw:120:0" "$work/boat.raw:120:1"
echo "real_music.sh: wrote $out/stereo.wav and $out/6ch.wav"
