// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 form of the window. It weighs eight samples per register and
// keeps the running maximum and minimum for the block's peak.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include <emmintrin.h>

#include "analysis/analysis.h"
#include "x86/analysis.h"
#include "x86/analysis_x86.h"
#include "x86/sse2.h"

namespace {
// x = (src * w) >> 15 for 256 samples: the product of a sample and the
// non-negative weight fits 16 bits after the shift. Folds the results into
// the running maximum and minimum.
inline void window_half(const int16_t *src, const int16_t *w, int16_t *x, __m128i &hi,
                        __m128i &lo) {
  for (int32_t n = 0; n < kBins; n += 8) {
    const __m128i v = ac3_loadu128(src + n), c = ac3_load128(w + n);
    const __m128i p_lo = _mm_mullo_epi16(v, c), p_hi = _mm_mulhi_epi16(v, c);
    // Bits 15 .. 30 of the 32-bit product.
    const __m128i r = _mm_or_si128(_mm_slli_epi16(p_hi, 1), _mm_srli_epi16(p_lo, 15));
    ac3_store128(x + n, r);
    hi = _mm_max_epi16(hi, r);
    lo = _mm_min_epi16(lo, r);
  }
}
}  // namespace

int32_t ac3_window_sse2(const int16_t *prev, const int16_t *cur, int16_t *x) {
  __m128i hi = _mm_setzero_si128(), lo = _mm_setzero_si128();
  window_half(prev, ac3_window_x86.w, x, hi, lo);
  window_half(cur, ac3_window_x86.w + kBins, x + kBins, hi, lo);
  const int32_t high = ac3_horizontal_max16(hi), low = -ac3_horizontal_min16(lo);
  // floor(log2) of the largest magnitude is that of the OR of magnitudes.
  return ac3_ilog2(static_cast<uint32_t>(high > low ? high : low));
}
#endif
