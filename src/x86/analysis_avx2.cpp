// The AVX2 forms of the window and raw-exponent steps of the analysis:
// sixteen samples or eight coefficients per register, lane for lane the
// arithmetic of the SSE2 forms.
#include "simd.h"

#if AC3KRN_SIMD_AVX2
#include <immintrin.h>

#include "analysis/analysis.h"
#include "x86/analysis_x86.h"
#include "x86/dsp_x86.h"

namespace {
// x = (src * w) >> 15 for 256 samples, sixteen at a time, folded into the
// running maximum and minimum.
AC3_TARGET_AVX2 inline void window_half(const int16_t *src, const int16_t *w, int16_t *x,
                                        __m256i &hi, __m256i &lo) {
#pragma GCC unroll 16
  for (int32_t n = 0; n < kBins; n += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + n));
    const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i *>(w + n));
    const __m256i r = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(v, c), 1),
                                      _mm256_srli_epi16(_mm256_mullo_epi16(v, c), 15));
    _mm256_store_si256(reinterpret_cast<__m256i *>(x + n), r);
    hi = _mm256_max_epi16(hi, r);
    lo = _mm256_min_epi16(lo, r);
  }
}
}  // namespace

AC3_TARGET_AVX2 int32_t ac3_window_avx2(const int16_t *prev, const int16_t *cur, int16_t *x) {
  __m256i hi = _mm256_setzero_si256(), lo = _mm256_setzero_si256();
  window_half(prev, ac3_window_x86.w, x, hi, lo);
  window_half(cur, ac3_window_x86.w + kBins, x + kBins, hi, lo);
  const __m128i h = _mm_max_epi16(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
  const __m128i l = _mm_min_epi16(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
  const int32_t high = ac3_horizontal_max16(h), low = -ac3_horizontal_min16(l);
  return ac3_ilog2(static_cast<uint32_t>(high > low ? high : low));
}

AC3_TARGET_AVX2 void ac3_raw_exponents_avx2(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp) {
  const __m256i bias = _mm256_set1_epi32(norm_shift + 22 + 127);
  const __m256i byte = _mm256_set1_epi32(0xFF), above = _mm256_set1_epi32(23);
  for (int32_t k = 0; k < kBins; k += 32) {
    __m256i e[4];
    for (int32_t j = 0; j < 4; ++j) {
      __m256i *p = reinterpret_cast<__m256i *>(coef + k + 8 * j);
      const __m256i c = _mm256_loadu_si256(p);
      const __m256i f = _mm256_castps_si256(_mm256_cvtepi32_ps(c));
      const __m256i v = _mm256_sub_epi32(bias, _mm256_and_si256(_mm256_srli_epi32(f, 23), byte));
      const __m256i cleared = _mm256_cmpgt_epi32(v, above);  // e >= 24
      _mm256_storeu_si256(p, _mm256_andnot_si256(cleared, c));
      e[j] = v;  // -2 .. 28, or above 140 for a zero coefficient
    }
    // To bytes, the unsigned saturation limiting below at 0, then above at
    // 24; packing works within 128-bit halves: bring the bytes back in order.
    const __m256i w =
        _mm256_packus_epi16(_mm256_packs_epi32(e[0], e[1]), _mm256_packs_epi32(e[2], e[3]));
    const __m256i ordered =
        _mm256_min_epu8(_mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)),
                        _mm256_set1_epi8(24));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(raw_exp + k), ordered);
  }
}
#endif
