#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds everything (Release) in build/ and encodes samples/demo.wav to
# build/demo.ac3 with build/tools/ac3enc. While ac3enc or the sample is not
# there, it encodes a generated 1 kHz tone to build/tone.ac3 with the example
# host instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

ac3krn_require_packages "${ac3krn_build_packages[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DAC3KRN_BUILD_EXAMPLES=ON \
  -DAC3KRN_BUILD_BENCH=ON
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"

if [[ -x build/tools/ac3enc && -f samples/demo.wav ]]; then
  out=build/demo.ac3
  echo "==> build/tools/ac3enc samples/demo.wav $out"
  build/tools/ac3enc samples/demo.wav "$out"
else
  out=build/tone.ac3
  echo "==> build/tools/ac3enc or samples/demo.wav is not there yet;" \
    "encoding a generated tone with build/examples/encode_tone"
  build/examples/encode_tone "$out"
fi
echo "output: $PWD/$out ($(wc -c <"$out") bytes)"
