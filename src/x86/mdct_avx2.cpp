// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 form of the transform computes the same integers as the
// step-by-step transform (ac3_mdct_forward). It holds the whole block of 128
// complex values in sixteen registers of eight; a complex value is one
// 32-bit lane, re in its low and im in its high half.
//
// - Fold and pre-rotation: the (u, v) pairs of eight k come out of one
//   halving difference of two registers whose even lanes hold the terms of
//   u and whose odd lanes hold those of v, each read straight from the block
//   (reversed where the fold runs backwards) and shifted by the
//   normalisation as it is read; one multiply-add per output half.
// - FFT: the step-by-step form reorders into bit-reversed positions and then
//   runs passes of half-span 1 .. 64. Here the passes of half-span 1 .. 8
//   run first in natural order, where the partner of element i in the pass
//   of half-span m is i + 64 / m, a whole register or more away, and the
//   twiddle depends only on the register; then one permutation (two 8 x 8
//   transposes of 32-bit lanes, the bit reversal of the register and lane
//   numbers being a renaming of rows and columns) gives the step-by-step
//   form's positions, where the passes of half-span 16, 32 and 64 have
//   partners two, four and eight registers away. Every butterfly is a whole
//   register.
// - The twiddle products are split into their upper 16 bits th and bit 15
//   tl, so that the butterflies finish in 16-bit lanes with the wrap of the
//   step-by-step form's 16-bit stores: (a + tr) >> 1 = th + ((a + tl) >> 1)
//   and (a - tr) >> 1 = ((a - tl) >> 1) - th, with tl 0 or 1.
// - Post-rotation: out[2k] and out[255 - 2k] from Z[k] by one multiply-add
//   each, the odd outputs reversed into place.
#include "simd.h"

#if AC3KRN_SIMD_AVX2
#include <immintrin.h>

#include "analysis/mdct_twiddles.h"
#include "x86/analysis.h"
#include "x86/mdct_x86.h"
#include "x86/target.h"

namespace {

// Twiddle pairs of the pass of half-span 16 in the step-by-step form's
// positions: entry t (0 .. 15) is k = 4t; (cos, sin) for re, (-sin, cos) for
// im.
struct alignas(32) Pass16Twiddles {
  int16_t tr[16][2];
  int16_t ti[16][2];
};
constexpr Pass16Twiddles make_pass16_twiddles() {
  Pass16Twiddles t{};
  for (int32_t i = 0; i < 16; ++i) {
    t.tr[i][0] = ac3_fft_cos[4 * i];
    t.tr[i][1] = ac3_fft_sin[4 * i];
    t.ti[i][0] = ac3_neg16(ac3_fft_sin[4 * i]);
    t.ti[i][1] = ac3_fft_cos[4 * i];
  }
  return t;
}
constexpr Pass16Twiddles kPass16 = make_pass16_twiddles();

// Sixteen samples from p, shifted left by count with their low 16 bits kept.
AC3_TARGET_AVX2 inline __m256i load_shifted(const int16_t *p, __m128i count) {
  return _mm256_sll_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), count);
}
// Eight twiddle pairs from entry i of a table.
AC3_TARGET_AVX2 inline __m256i pairs(const int16_t (*t)[2], int32_t i) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(t[i]));
}
// (x, y) repeated over the register.
AC3_TARGET_AVX2 inline __m256i broadcast_pair(int32_t x, int32_t y) {
  return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(y) << 16) |
                                                (static_cast<uint32_t>(x) & 0xFFFFu)));
}

// floor((a - b) / 2) in 16-bit lanes, exact: a - b = (a ^ b) - 2 (~a & b).
AC3_TARGET_AVX2 inline __m256i half_diff(__m256i a, __m256i b) {
  return _mm256_sub_epi16(_mm256_srai_epi16(_mm256_xor_si256(a, b), 1), _mm256_andnot_si256(a, b));
}

// Butterfly with twiddle 1: a, b = floor((a + b) / 2), floor((a - b) / 2),
// from a + b = (a ^ b) + 2 (a & b).
AC3_TARGET_AVX2 inline void plain(__m256i &a, __m256i &b) {
  const __m256i s = _mm256_srai_epi16(_mm256_xor_si256(a, b), 1);
  const __m256i sum = _mm256_add_epi16(s, _mm256_and_si256(a, b));
  b = _mm256_sub_epi16(s, _mm256_andnot_si256(a, b));
  a = sum;
}

// Butterfly with twiddle -j: re a + im b, im a - re b for a and the opposite
// signs for b, all halved.
AC3_TARGET_AVX2 inline void minus_j(__m256i &a, __m256i &b) {
  const __m256i swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                        0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  __m256i sw = _mm256_shuffle_epi8(b, swap);  // (im, re) of b
  __m256i x = a;
  plain(x, sw);  // x: halved sums, sw: halved differences
  a = _mm256_blend_epi16(x, sw, 0xAA);
  b = _mm256_blend_epi16(sw, x, 0xAA);
}

// Butterfly with twiddles (c, d) in wr and (-d, c) in wi per lane:
// tr = (re c + im d) >> 15, ti = (im c - re d) >> 15 for b, then a, b =
// (a + t) >> 1, (a - t) >> 1. With FirstPlain, lane 0 takes twiddle 1 (t = b).
template <bool FirstPlain = false>
AC3_TARGET_AVX2 inline void general(__m256i &a, __m256i &b, __m256i wr, __m256i wi) {
  const __m256i pr = _mm256_madd_epi16(b, wr);
  const __m256i pi = _mm256_madd_epi16(b, wi);
  // th of re in the low and th of im in the high half of each lane; tl the
  // bit 15 of each product, at bit 0 of its half.
  __m256i th = _mm256_blend_epi16(_mm256_srli_epi32(pr, 16), pi, 0xAA);
  __m256i tl = _mm256_srli_epi16(_mm256_blend_epi16(pr, _mm256_slli_epi32(pi, 16), 0xAA), 15);
  if constexpr (FirstPlain) {
    th = _mm256_blend_epi32(th, _mm256_srai_epi16(b, 1), 0x01);
    tl = _mm256_blend_epi32(tl, _mm256_and_si256(b, _mm256_set1_epi16(1)), 0x01);
  }
  // floor((a + tl) / 2) = (a >> 1) + (a & tl) = u, and floor((a - tl) / 2) =
  // (a >> 1) - (~a & tl) = u - tl, as ~a & tl = tl - (a & tl) for tl 0 or 1.
  const __m256i u = _mm256_add_epi16(_mm256_srai_epi16(a, 1), _mm256_and_si256(a, tl));
  b = _mm256_sub_epi16(u, _mm256_add_epi16(tl, th));
  a = _mm256_add_epi16(th, u);
}

// Rows r0 .. r7 of 32-bit lanes into columns: out[j][i] = in[i][j].
AC3_TARGET_AVX2 inline void transpose8(const __m256i *in, __m256i *out) {
  __m256i a[8], b[8];
#pragma GCC unroll 16
  for (int32_t i = 0; i < 8; i += 2) {
    a[i] = _mm256_unpacklo_epi32(in[i], in[i + 1]);
    a[i + 1] = _mm256_unpackhi_epi32(in[i], in[i + 1]);
  }
#pragma GCC unroll 16
  for (int32_t i = 0; i < 8; i += 4) {
    b[i] = _mm256_unpacklo_epi64(a[i], a[i + 2]);
    b[i + 1] = _mm256_unpackhi_epi64(a[i], a[i + 2]);
    b[i + 2] = _mm256_unpacklo_epi64(a[i + 1], a[i + 3]);
    b[i + 3] = _mm256_unpackhi_epi64(a[i + 1], a[i + 3]);
  }
#pragma GCC unroll 16
  for (int32_t j = 0; j < 4; ++j) {
    out[j] = _mm256_permute2x128_si256(b[j], b[j + 4], 0x20);
    out[j + 4] = _mm256_permute2x128_si256(b[j], b[j + 4], 0x31);
  }
}

// 16 lanes reversed; and reversed with a shift of one lane, lane m taking
// lane 16 - m (lane 0 is not used).
AC3_TARGET_AVX2 inline __m256i reverse16(__m256i v) {
  const __m256i r = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15,
                                     12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  return _mm256_shuffle_epi8(_mm256_permute4x64_epi64(v, 0x4E), r);
}
AC3_TARGET_AVX2 inline __m256i reverse16_shifted(__m256i v) {
  const __m256i r = _mm256_setr_epi8(0, 1, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14,
                                     15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3);
  return _mm256_shuffle_epi8(_mm256_permute4x64_epi64(v, 0x4E), r);
}

}  // namespace

AC3_TARGET_AVX2 void ac3_mdct_avx2(const int16_t *x, int32_t shift, int32_t *out) {
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m256i zero = _mm256_setzero_si256();

  // Fold and pre-rotate k = 8r .. 8r + 7 into y[r]. With R the rotated block,
  // u = (R[2k] - R[511 - 2k]) >> 1 and v = (R[255 - 2k] - R[256 + 2k]) >> 1:
  //   k < 64:  R[2k] = -x[2k + 384], R[255 - 2k] = x[127 - 2k]
  //   k >= 64: R[2k] = x[2k - 128],  R[255 - 2k] = -x[639 - 2k]
  // and always R[511 - 2k] = x[383 - 2k], R[256 + 2k] = x[128 + 2k]. The
  // negation wraps as the step-by-step form's int16 store of -x does.
  __m256i y[16];
#pragma GCC unroll 16
  for (int32_t r = 0; r < 16; ++r) {
    const int32_t k0 = 8 * r;
    __m256i p, q;
    if (k0 < 64) {
      p = _mm256_blend_epi16(_mm256_sub_epi16(zero, load_shifted(x + 2 * k0 + 384, count)),
                             reverse16_shifted(load_shifted(x + 112 - 2 * k0, count)), 0xAA);
    } else {
      p = _mm256_blend_epi16(
          load_shifted(x + 2 * k0 - 128, count),
          _mm256_sub_epi16(zero, reverse16_shifted(load_shifted(x + 624 - 2 * k0, count))), 0xAA);
    }
    q = _mm256_blend_epi16(reverse16(load_shifted(x + 368 - 2 * k0, count)),
                           load_shifted(x + 127 + 2 * k0, count), 0xAA);
    // The low 16 bits of each product >> 15 are its bits 15 .. 30: re from
    // the one shifted right, im (into the high half) from the one shifted
    // left by one.
    const __m256i uv = half_diff(p, q);
    const __m256i re =
        _mm256_srli_epi32(_mm256_madd_epi16(uv, pairs(ac3_mdct_pair_table.pre_re, k0)), 15);
    const __m256i im =
        _mm256_slli_epi32(_mm256_madd_epi16(uv, pairs(ac3_mdct_pair_table.pre_im, k0)), 1);
    y[r] = _mm256_blend_epi16(re, im, 0xAA);
  }

// Half-spans 1 .. 8 in natural order: partners 8, 4, 2 and 1 registers
// apart; group g of the pass of half-span 2^L has twiddle k = bitrev(g) * 64 / 2^L.
// After the first pass the two halves y[0 .. 7] and y[8 .. 15] do not meet
// again before the permutation: each runs its three passes in turn, so that
// eight registers are live at a time.
#pragma GCC unroll 16
  for (int32_t r = 0; r < 8; ++r) plain(y[r], y[r + 8]);
#pragma GCC unroll 2
  for (int32_t half = 0; half < 2; ++half) {
#pragma GCC unroll 16
    for (int32_t r = 8 * half; r < 8 * half + 4; ++r) {
      if (half == 0)
        plain(y[r], y[r + 4]);
      else
        minus_j(y[r], y[r + 4]);
    }
#pragma GCC unroll 16
    for (int32_t level = 2; level <= 3; ++level) {
      const int32_t regs = 8 >> level;  // registers per half group
      const int32_t per_half = 1 << (level - 1);
#pragma GCC unroll 16
      for (int32_t g = per_half * half; g < per_half * (half + 1); ++g) {
        const int32_t first = 2 * regs * g;
        if (g == 0) {
#pragma GCC unroll 16
          for (int32_t i = 0; i < regs; ++i) plain(y[first + i], y[first + i + regs]);
          continue;
        }
        const int32_t k = ac3_mdct_bitrev_small[level][g] * (64 >> level);
        const __m256i wr = broadcast_pair(ac3_fft_cos[k], ac3_fft_sin[k]);
        const __m256i wi = broadcast_pair(-ac3_fft_sin[k], ac3_fft_cos[k]);
#pragma GCC unroll 16
        for (int32_t i = 0; i < regs; ++i) general(y[first + i], y[first + i + regs], wr, wi);
      }
    }
  }

  // To the step-by-step form's positions: position a = 8R + l holds natural
  // element bitrev7(a), so register 2u + v takes lane bitrev3(u) of the
  // registers 2 bitrev3(l) + v: for each v a transpose with renamed rows and
  // columns.
  __m256i z[16];
#pragma GCC unroll 16
  for (int32_t v = 0; v < 2; ++v) {
    __m256i rows[8], cols[8];
#pragma GCC unroll 16
    for (int32_t l = 0; l < 8; ++l) rows[l] = y[2 * ac3_mdct_bitrev_small[3][l] + v];
    transpose8(rows, cols);
#pragma GCC unroll 16
    for (int32_t u = 0; u < 8; ++u) z[2 * u + v] = cols[ac3_mdct_bitrev_small[3][u]];
  }

// Half-spans 16, 32 and 64: partners 2, 4 and 8 registers apart; lane l of
// register R has twiddle t = (8R + l) mod 2m, and t = 0 is a plain
// butterfly.
#pragma GCC unroll 16
  for (int32_t r = 0; r < 16; r += 4)
#pragma GCC unroll 16
    for (int32_t i = 0; i < 2; ++i) {
      const __m256i wr = pairs(kPass16.tr, 8 * i), wi = pairs(kPass16.ti, 8 * i);
      if (i == 0)
        general<true>(z[r], z[r + 2], wr, wi);
      else
        general(z[r + 1], z[r + 3], wr, wi);
    }
#pragma GCC unroll 16
  for (int32_t r = 0; r < 16; r += 8)
#pragma GCC unroll 16
    for (int32_t i = 0; i < 4; ++i) {
      const __m256i wr = pairs(ac3_mdct_pair_table.fft32_tr, 8 * i);
      const __m256i wi = pairs(ac3_mdct_pair_table.fft32_ti, 8 * i);
      if (i == 0)
        general<true>(z[r], z[r + 4], wr, wi);
      else
        general(z[r + i], z[r + i + 4], wr, wi);
    }
#pragma GCC unroll 16
  for (int32_t i = 0; i < 8; ++i) {
    const __m256i wr = pairs(ac3_mdct_pair_table.fft64_tr, 8 * i);
    const __m256i wi = pairs(ac3_mdct_pair_table.fft64_ti, 8 * i);
    if (i == 0)
      general<true>(z[0], z[8], wr, wi);
    else
      general(z[i], z[i + 8], wr, wi);
  }

  // Post-rotate: out[2k] from Z[k] and out[2k + 1] = out[255 - 2k'] from Z[k']
  // with k' = 127 - k, eight k per step, the odd ones reversed.
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
#pragma GCC unroll 16
  for (int32_t r = 0; r < 16; ++r) {
    const int32_t k = 8 * r, km = 120 - k;
    const __m256i even =
        _mm256_srai_epi32(_mm256_madd_epi16(z[r], pairs(ac3_mdct_pair_table.post_even, k)), 15);
    const __m256i odd = _mm256_srai_epi32(
        _mm256_madd_epi16(z[15 - r], pairs(ac3_mdct_pair_table.post_odd, km)), 15);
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
