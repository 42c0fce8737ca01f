// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 steps of the transform, shared by the SSE2 form and the AVX2
// form (which runs the fold and pre-rotation, the pass of half-span 16 and
// the bit-reversal move as they are). Internal linkage: each file of forms
// inlines its own copy, compiled for its own target.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "analysis/mdct_twiddles.h"
#include "x86/mdct_x86.h"
#include "x86/sse2.h"

// floor((a + b) / 2) and floor((a - b) / 2) in 16-bit lanes, exact.
static inline __m128i ac3_half_sum(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_and_si128(a, b), _mm_srai_epi16(_mm_xor_si128(a, b), 1));
}
static inline __m128i ac3_half_diff(__m128i a, __m128i b) {
  const __m128i nb = _mm_xor_si128(b, _mm_set1_epi32(-1));
  return _mm_sub_epi16(_mm_or_si128(a, nb), _mm_srai_epi16(_mm_xor_si128(a, nb), 1));
}

// Butterflies with twiddle 1 on four complex values at a and b.
static inline void ac3_plain4(int16_t *a, int16_t *b) {
  const __m128i va = ac3_load128(a), vb = ac3_load128(b);
  ac3_store128(a, ac3_half_sum(va, vb));
  ac3_store128(b, ac3_half_diff(va, vb));
}

// Butterflies with twiddle -j: re[a] + im[b], im[a] - re[b] (and the
// opposite signs for b), all halved.
static inline void ac3_minus_j4(int16_t *a, int16_t *b) {
  const __m128i va = ac3_load128(a), vb = ac3_load128(b);
  const __m128i sw = _mm_shufflehi_epi16(_mm_shufflelo_epi16(vb, 0xB1), 0xB1);  // (im, re)
  const __m128i s = ac3_half_sum(va, sw), d = ac3_half_diff(va, sw);
  const __m128i re = _mm_set1_epi32(0x0000FFFF);
  ac3_store128(a, _mm_or_si128(_mm_and_si128(re, s), _mm_andnot_si128(re, d)));
  ac3_store128(b, _mm_or_si128(_mm_and_si128(re, d), _mm_andnot_si128(re, s)));
}

// Butterflies with the twiddles given as (c, d) and (-d, c) pairs per lane:
// tr = (re c + im d) >> 15, ti = (im c - re d) >> 15. The products stay in
// 32-bit lanes only until they are split as tr = 2 th + tl, th = prod >> 16
// (within 16 bits) and tl = bit 15 of prod; then, in 16-bit lanes,
//   (ar + tr) >> 1 = th + ((ar + tl) >> 1),  (ar - tr) >> 1 = ((ar - tl) >> 1) - th,
// where the adds wrap modulo 2^16 exactly as the step-by-step form's 16-bit stores.
// With FirstPlain, lane 0 takes twiddle 1 instead (tr, ti = re, im of b), as
// the first butterfly of every group of the step-by-step form does.
template <bool FirstPlain>
static inline void ac3_general4(int16_t *a, int16_t *b, __m128i wr, __m128i wi) {
  const __m128i va = ac3_load128(a), vb = ac3_load128(b);
  const __m128i pr = _mm_madd_epi16(vb, wr);  // (re, im) . (c, d) per complex
  const __m128i pi = _mm_madd_epi16(vb, wi);  // (re, im) . (-d, c)
  const __m128i high = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
  // th of re in the low, th of im in the high half of each 32-bit lane.
  __m128i th = _mm_or_si128(_mm_srli_epi32(pr, 16), _mm_and_si128(pi, high));
  // Bit 15 of each product, brought to bit 0 of its 16-bit lane.
  __m128i tl = _mm_srli_epi16(_mm_or_si128(_mm_andnot_si128(high, pr), _mm_slli_epi32(pi, 16)), 15);
  if constexpr (FirstPlain) {
    const __m128i first = _mm_set_epi32(0, 0, 0, -1);
    th = _mm_or_si128(_mm_and_si128(first, _mm_srai_epi16(vb, 1)), _mm_andnot_si128(first, th));
    tl = _mm_or_si128(_mm_and_si128(first, _mm_and_si128(vb, _mm_set1_epi16(1))),
                      _mm_andnot_si128(first, tl));
  }
  ac3_store128(a, _mm_add_epi16(th, ac3_half_sum(va, tl)));
  ac3_store128(b, _mm_sub_epi16(ac3_half_diff(va, tl), th));
}

// (c, d) as a pair repeated over the register, and (-d, c).
static inline __m128i ac3_pair(int32_t x, int32_t y) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(y) << 16) |
                                             (static_cast<uint32_t>(x) & 0xFFFFu)));
}

// Even (odd) int16 lanes of the 16 values at p, each shifted left by
// count with its low 16 bits kept, as 8 int16 lanes.
static inline __m128i ac3_evens(const int16_t *p, __m128i count) {
  const __m128i a = _mm_sll_epi16(ac3_loadu128(p), count),
                b = _mm_sll_epi16(ac3_loadu128(p + 8), count);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                         _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
static inline __m128i ac3_odds(const int16_t *p, __m128i count) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_sll_epi16(ac3_loadu128(p), count), 16),
                         _mm_srai_epi32(_mm_sll_epi16(ac3_loadu128(p + 8), count), 16));
}
static inline __m128i ac3_reverse16(__m128i v) {
  v = _mm_shuffle_epi32(v, 0x1B);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
}

// Fold and pre-rotate, eight k at a time, into y in natural order. With R
// the rotated block:
//   k < 64:  R[2k] = -x[2k + 384], R[255 - 2k] = x[127 - 2k]
//   k >= 64: R[2k] = x[2k - 128],  R[255 - 2k] = -x[639 - 2k]
// and always R[511 - 2k] = x[383 - 2k], R[256 + 2k] = x[128 + 2k].
// Negation wraps as the step-by-step form's int16 store of -x does.
static inline void ac3_mdct_pre_rotate_sse2(const int16_t *x, int32_t shift, int16_t *y) {
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t k = 0; k < 128; k += 8) {
    __m128i r_even, r_mirror;
    if (k < 64) {
      r_even = _mm_sub_epi16(zero, ac3_evens(x + 2 * k + 384, count));
      r_mirror =
          ac3_reverse16(ac3_odds(x + 112 - 2 * k, count));  // x[127 - 2k'] for k' = k .. k + 7
    } else {
      r_even = ac3_evens(x + 2 * k - 128, count);
      r_mirror = _mm_sub_epi16(zero, ac3_reverse16(ac3_odds(x + 624 - 2 * k, count)));
    }
    const __m128i r_far = ac3_reverse16(ac3_odds(x + 368 - 2 * k, count));  // x[383 - 2k']
    const __m128i r_near = ac3_evens(x + 128 + 2 * k, count);               // x[128 + 2k']
    const __m128i u = ac3_half_diff(r_even, r_far);
    const __m128i v = ac3_half_diff(r_mirror, r_near);
    for (int32_t h = 0; h < 2; ++h) {
      const __m128i uv = h == 0 ? _mm_unpacklo_epi16(u, v) : _mm_unpackhi_epi16(u, v);
      const int32_t kk = k + 4 * h;
      const __m128i re =
          _mm_srai_epi32(_mm_madd_epi16(uv, ac3_load128(ac3_mdct_pair_table.pre_re[kk])), 15);
      const __m128i im =
          _mm_srai_epi32(_mm_madd_epi16(uv, ac3_load128(ac3_mdct_pair_table.pre_im[kk])), 15);
      const __m128i lo16 = _mm_set1_epi32(0x0000FFFF);
      ac3_store128(y + 2 * kk, _mm_or_si128(_mm_and_si128(re, lo16), _mm_slli_epi32(im, 16)));
    }
  }
}

// The natural-order pass of half-span m = 2^level (level 2 .. 4): partner
// distance D = 64 / m, group g with twiddle t = bitrev(g) of `level` bits.
static inline void ac3_mdct_natural_pass_sse2(int16_t *y, int32_t level) {
  const int32_t m = 1 << level, dist = 64 / m;
  for (int32_t i = 0; i < dist; i += 4) ac3_plain4(y + 2 * i, y + 2 * (i + dist));
  for (int32_t g = 1; g < m; ++g) {
    const int32_t k = ac3_mdct_bitrev_small[level][g] * dist;  // twiddle t * s, s = dist
    const __m128i wr = ac3_pair(ac3_fft_cos[k], ac3_fft_sin[k]);
    const __m128i wi = ac3_pair(-ac3_fft_sin[k], ac3_fft_cos[k]);
    const int32_t base = 2 * dist * g;
    for (int32_t i = 0; i < dist; i += 4)
      ac3_general4<false>(y + 2 * (base + i), y + 2 * (base + i + dist), wr, wi);
  }
}

// To the step-by-step form's order: position a holds natural position bitrev(a).
// Each complex value (two int16) moves as one 32-bit word, through a type
// that may alias the int16 arrays.
static inline void ac3_mdct_bit_reverse_move(const int16_t *y, int16_t *z) {
  using word = uint32_t __attribute__((may_alias));
  const word *src = reinterpret_cast<const word *>(y);
  word *dst = reinterpret_cast<word *>(z);
  for (int32_t a = 0; a < 128; ++a) dst[a] = src[ac3_fft_bitrev[a]];
}
