// SPDX-License-Identifier: BSD-2-Clause
// The A/52 stream facts that the encoder's set-up and the hosts (host/) both
// need: the sample rates, the nominal bit rates, the channel modes the
// encoder codes, and the frame length that fscod and frmsizecod announce.
// This header is the one place that lists them.
#pragma once

#include <cstdint>

// The base sample rates by fscod (3 is reserved). The encoder also codes
// their halves (bsid 9) and quarters (bsid 10).
inline constexpr int32_t ac3_base_sample_rates[3] = {48000, 44100, 32000};
inline constexpr int32_t kRateShifts = 3;  // full, half and quarter rates

// The nominal bit rates in kbit/s at the base rates, by frmsizecod / 2. At
// the half and quarter rates each is halved or quartered.
inline constexpr int32_t kBitRateCount = 19;
inline constexpr int32_t ac3_nominal_bit_rates[kBitRateCount] = {
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
// frmsizecod 38 .. 63 are reserved.
inline constexpr int32_t kFrmsizecodCount = 2 * kBitRateCount;

// acmod for 1 to 6 channels: 1/0, 2/0, 3/0, 2/2, 3/2, 3/2 with LFE.
inline constexpr uint8_t ac3_acmod_by_channels[6] = {1, 2, 3, 6, 7, 7};

// The frame length in 16-bit words that fscod (0 .. 2) and frmsizecod
// (0 .. 37) announce: 1536 samples at the nominal bit rate. At 44.1 kHz the
// length is rounded down and the odd code of each pair is one word longer.
// A half- or quarter-rate frame has the length of its base-rate frame, since
// both its rate and its bit rate are divided alike.
constexpr int32_t ac3_frame_words(int32_t fscod, int32_t frmsizecod) {
  const int32_t kbps = ac3_nominal_bit_rates[frmsizecod / 2];
  return kbps * 1000 * 1536 / (ac3_base_sample_rates[fscod] * 16) +
         (fscod == 1 ? (frmsizecod & 1) : 0);
}
static_assert(ac3_frame_words(0, 0) == 64 && ac3_frame_words(2, 37) == 1920);
static_assert(ac3_frame_words(1, 1) == 70 && ac3_frame_words(1, 37) == 1394);
