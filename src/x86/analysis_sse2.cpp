// The SSE2 forms of the window and raw-exponent steps of the analysis.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include <emmintrin.h>

#include "analysis/analysis.h"
#include "x86/analysis_x86.h"
#include "x86/dsp_x86.h"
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

// Four coefficients at a time. The coefficients of the transform stay below
// 2^17 in magnitude, so their conversion to float is exact: the float's
// exponent field is 127 + floor(log2 |c|), and 0 for c = 0, which then lands
// above 24 like every exponent the C form clamps to 24 (and whose
// coefficient it clears).
void ac3_raw_exponents_sse2(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp) {
  const __m128i bias = _mm_set1_epi32(norm_shift + 22 + 127);
  const __m128i limit = _mm_set1_epi32(24);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t k = 0; k < kBins; k += 16) {
    __m128i e[4];
    for (int32_t j = 0; j < 4; ++j) {
      int32_t *p = coef + k + 4 * j;
      const __m128i c = ac3_loadu128(p);
      const __m128i f = _mm_castps_si128(_mm_cvtepi32_ps(c));
      const __m128i log2 = _mm_and_si128(_mm_srli_epi32(f, 23), _mm_set1_epi32(0xFF));
      __m128i v = _mm_sub_epi32(bias, log2);
      const __m128i cleared = _mm_cmpgt_epi32(v, _mm_set1_epi32(23));  // e >= 24
      ac3_storeu128(p, _mm_andnot_si128(cleared, c));
      // Clamp to 0 .. 24.
      v = _mm_or_si128(_mm_and_si128(cleared, limit), _mm_andnot_si128(cleared, v));
      e[j] = _mm_andnot_si128(_mm_cmplt_epi32(v, zero), v);
    }
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(e[0], e[1]), _mm_packs_epi32(e[2], e[3]));
    ac3_storeu128(raw_exp + k, bytes);
  }
}
#endif
