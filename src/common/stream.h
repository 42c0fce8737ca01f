// SPDX-License-Identifier: BSD-2-Clause
// The stream settings: derived once from the open parameters by the
// encoder's set-up and fixed for the life of the encoder. The stages read
// the ones they need (A/52 names where A/52 has one).
#pragma once

#include <cstdint>

#include "common/constants.h"

struct ac3_stream {
  int32_t nfchans;                // full-bandwidth channels: min(channels, 5)
  int32_t total_channels;         // coded channels, LFE included: the channel count
  int32_t lfe_index;              // channel index of the LFE: 5, or -1 without LFE
  int32_t bsid;                   // 8 + rate_shift
  int32_t frame_words_min;        // frame length in 16-bit words for the bit rate
  int32_t frame_words;            // frame length used; always frame_words_min
  int32_t rate_shift;             // halvings of the base sample rate, 0..2
  int32_t frmsizecod;             // 2 * index of the bit rate
  int32_t fscod;                  // index of the base sample rate
  int32_t acmod;                  // audio coding mode
  int32_t lfeon;                  // 1 with six channels
  int32_t bsmod;                  // bit stream mode: 0
  int32_t chbwcod[kMaxChannels];  // 50 for full-bandwidth channels, 0 elsewhere
  int32_t endmant[kMaxChannels];  // coded bins: 223, 7 for the LFE, 0 if absent
};
