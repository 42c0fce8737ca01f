// SPDX-License-Identifier: BSD-2-Clause
// What the SSE2 and AVX2 forms of the analysis steps share: the window over
// the whole block, and the reduction of 16-bit maxima and minima.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "analysis/mdct_window.h"
#include "common/constants.h"

// The window over all 512 samples of a block: w[n] and w[511 - n] are entry
// n of the half window.
struct alignas(32) ac3_full_window {
  int16_t w[kBlockSamples];
};
constexpr ac3_full_window ac3_make_full_window() {
  ac3_full_window f{};
  for (int32_t n = 0; n < kBins; ++n) f.w[n] = f.w[kBlockSamples - 1 - n] = ac3_mdct_window[n];
  return f;
}
inline constexpr ac3_full_window ac3_window_x86 = ac3_make_full_window();

static inline int32_t ac3_horizontal_max16(__m128i v) {
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
  v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
  return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}
static inline int32_t ac3_horizontal_min16(__m128i v) {
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0xB1));
  v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
  return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}
