// The AVX2 form of the transform: the SSE2 form with eight complex values
// per register wherever a run is that long (the natural-order passes of
// half-spans 1 .. 8, the last two passes and the post-rotation), lane for
// lane the same steps. The pre-rotation, the pass of half-span 16 (runs of
// four) and the bit-reversal move are the SSE2 form's own.
#include "simd.h"

#if AC3KRN_SIMD_AVX2
#include <immintrin.h>

#include "analysis/mdct_twiddles.h"
#include "x86/dsp_x86.h"
#include "x86/mdct_sse2.h"
#include "x86/mdct_x86.h"

namespace {
// (c, d) as a pair repeated over the register.
AC3_TARGET_AVX2 inline __m256i pair8(int32_t x, int32_t y) {
  return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(y) << 16) |
                                                (static_cast<uint32_t>(x) & 0xFFFFu)));
}
AC3_TARGET_AVX2 inline __m256i load8(const int16_t *p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
}
// Eight table pairs from entry i (i a multiple of 8).
AC3_TARGET_AVX2 inline __m256i tw(const int16_t (*t)[2], int32_t i) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(t[i]));
}
AC3_TARGET_AVX2 inline void store8(int16_t *p, __m256i v) {
  _mm256_store_si256(reinterpret_cast<__m256i *>(p), v);
}
AC3_TARGET_AVX2 inline __m256i half_sum8(__m256i a, __m256i b) {
  return _mm256_add_epi16(_mm256_and_si256(a, b), _mm256_srai_epi16(_mm256_xor_si256(a, b), 1));
}
AC3_TARGET_AVX2 inline __m256i half_diff8(__m256i a, __m256i b) {
  const __m256i nb = _mm256_xor_si256(b, _mm256_set1_epi32(-1));
  return _mm256_sub_epi16(_mm256_or_si256(a, nb), _mm256_srai_epi16(_mm256_xor_si256(a, nb), 1));
}
AC3_TARGET_AVX2 inline void plain8(int16_t *a, int16_t *b) {
  const __m256i va = load8(a), vb = load8(b);
  store8(a, half_sum8(va, vb));
  store8(b, half_diff8(va, vb));
}
AC3_TARGET_AVX2 inline void minus_j8(int16_t *a, int16_t *b) {
  const __m256i va = load8(a), vb = load8(b);
  const __m256i sw = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(vb, 0xB1), 0xB1);
  const __m256i s = half_sum8(va, sw), d = half_diff8(va, sw);
  const __m256i re = _mm256_set1_epi32(0x0000FFFF);
  store8(a, _mm256_or_si256(_mm256_and_si256(re, s), _mm256_andnot_si256(re, d)));
  store8(b, _mm256_or_si256(_mm256_and_si256(re, d), _mm256_andnot_si256(re, s)));
}
template <bool FirstPlain>
AC3_TARGET_AVX2 inline void general8(int16_t *a, int16_t *b, __m256i wr, __m256i wi) {
  const __m256i va = load8(a), vb = load8(b);
  const __m256i pr = _mm256_madd_epi16(vb, wr);
  const __m256i pi = _mm256_madd_epi16(vb, wi);
  const __m256i high = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
  __m256i th = _mm256_or_si256(_mm256_srli_epi32(pr, 16), _mm256_and_si256(pi, high));
  __m256i tl = _mm256_srli_epi16(
      _mm256_or_si256(_mm256_andnot_si256(high, pr), _mm256_slli_epi32(pi, 16)), 15);
  if constexpr (FirstPlain) {
    const __m256i first = _mm256_setr_epi32(-1, 0, 0, 0, 0, 0, 0, 0);
    th = _mm256_or_si256(_mm256_and_si256(first, _mm256_srai_epi16(vb, 1)),
                         _mm256_andnot_si256(first, th));
    tl = _mm256_or_si256(_mm256_and_si256(first, _mm256_and_si256(vb, _mm256_set1_epi16(1))),
                         _mm256_andnot_si256(first, tl));
  }
  store8(a, _mm256_add_epi16(th, half_sum8(va, tl)));
  store8(b, _mm256_sub_epi16(half_diff8(va, tl), th));
}

}  // namespace

AC3_TARGET_AVX2 void ac3_mdct_avx2(const int16_t *x, int32_t shift, int32_t *out) {
  alignas(32) int16_t y[256];
  alignas(32) int16_t z[256];
  ac3_mdct_pre_rotate_sse2(x, shift, y);

  for (int32_t i = 0; i < 64; i += 8) plain8(y + 2 * i, y + 2 * (i + 64));
  for (int32_t i = 0; i < 32; i += 8) {
    plain8(y + 2 * i, y + 2 * (i + 32));
    minus_j8(y + 2 * (i + 64), y + 2 * (i + 96));
  }
  for (int32_t level = 2; level <= 3; ++level) {
    const int32_t m = 1 << level, dist = 64 / m;
    for (int32_t i = 0; i < dist; i += 8) plain8(y + 2 * i, y + 2 * (i + dist));
    for (int32_t g = 1; g < m; ++g) {
      const int32_t k = ac3_mdct_bitrev_small[level][g] * dist;
      const __m256i wr = pair8(ac3_fft_cos[k], ac3_fft_sin[k]);
      const __m256i wi = pair8(-ac3_fft_sin[k], ac3_fft_cos[k]);
      const int32_t base = 2 * dist * g;
      for (int32_t i = 0; i < dist; i += 8)
        general8<false>(y + 2 * (base + i), y + 2 * (base + i + dist), wr, wi);
    }
  }
  ac3_mdct_natural_pass_sse2(y, 4);
  ac3_mdct_bit_reverse_move(y, z);

  for (int32_t g = 0; g < 2; ++g) {
    int16_t *base = z + 2 * 64 * g;
    general8<true>(base, base + 64, tw(ac3_mdct_pair_table.fft32_tr, 0),
                   tw(ac3_mdct_pair_table.fft32_ti, 0));
    for (int32_t t = 8; t < 32; t += 8)
      general8<false>(base + 2 * t, base + 2 * (t + 32), tw(ac3_mdct_pair_table.fft32_tr, t),
                      tw(ac3_mdct_pair_table.fft32_ti, t));
  }
  general8<true>(z, z + 128, tw(ac3_mdct_pair_table.fft64_tr, 0),
                 tw(ac3_mdct_pair_table.fft64_ti, 0));
  for (int32_t t = 8; t < 64; t += 8)
    general8<false>(z + 2 * t, z + 2 * (t + 64), tw(ac3_mdct_pair_table.fft64_tr, t),
                    tw(ac3_mdct_pair_table.fft64_ti, t));

  // Post-rotate, eight k per register; the odd outputs come from
  // k' = 120 - k .. 127 - k in reverse.
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  for (int32_t k = 0; k < 128; k += 8) {
    const int32_t km = 120 - k;
    const __m256i even = _mm256_srai_epi32(
        _mm256_madd_epi16(load8(z + 2 * k), tw(ac3_mdct_pair_table.post_even, k)), 15);
    const __m256i odd = _mm256_srai_epi32(
        _mm256_madd_epi16(load8(z + 2 * km), tw(ac3_mdct_pair_table.post_odd, km)), 15);
    const __m256i odd_rev = _mm256_permutevar8x32_epi32(odd, reverse);
    const __m256i lo = _mm256_unpacklo_epi32(even, odd_rev);  // k, k+1 | k+4, k+5
    const __m256i hi = _mm256_unpackhi_epi32(even, odd_rev);  // k+2, k+3 | k+6, k+7
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k),
                        _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k + 8),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
  }
}
#endif
