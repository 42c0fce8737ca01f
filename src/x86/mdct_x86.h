// SPDX-License-Identifier: BSD-2-Clause
// What the SSE2 and AVX2 forms of the transform share: the coefficient
// pairs of their multiply-adds, made from the constant twiddle tables, and
// the SSE2 steps that the AVX2 form runs as they are.
#pragma once

#include <cstdint>

#include "analysis/mdct_twiddles.h"

// Coefficient pairs for the pmaddwd form of the transform, each entry one
// complex position: (x, y) multiplies a (re, im) pair as re * x + im * y.
struct alignas(32) ac3_mdct_pairs {
  int16_t pre_re[128][2];     // (-c, -s): -(c u + s v)
  int16_t pre_im[128][2];     // (s, -c):  s u - c v
  int16_t post_even[128][2];  // (c, s):   c p + s q
  int16_t post_odd[128][2];   // (s, -c):  s p - c q
  int16_t fft32_tr[32][2];    // (cos, sin) of k = 2t, the pass of half-span 32
  int16_t fft32_ti[32][2];    // (-sin, cos)
  int16_t fft64_tr[64][2];    // the same for k = t, half-span 64
  int16_t fft64_ti[64][2];
};

constexpr int16_t ac3_neg16(int16_t v) { return static_cast<int16_t>(-v); }  // |v| <= 32767

constexpr ac3_mdct_pairs ac3_make_mdct_pairs() {
  ac3_mdct_pairs t{};
  for (int32_t k = 0; k < 128; ++k) {
    const int16_t c = ac3_mdct_tw_b[k], s = ac3_mdct_tw_a[k];
    t.pre_re[k][0] = ac3_neg16(c);
    t.pre_re[k][1] = ac3_neg16(s);
    t.pre_im[k][0] = s;
    t.pre_im[k][1] = ac3_neg16(c);
    t.post_even[k][0] = c;
    t.post_even[k][1] = s;
    t.post_odd[k][0] = s;
    t.post_odd[k][1] = ac3_neg16(c);
  }
  for (int32_t i = 0; i < 64; ++i) {
    t.fft64_tr[i][0] = ac3_fft_cos[i];
    t.fft64_tr[i][1] = ac3_fft_sin[i];
    t.fft64_ti[i][0] = ac3_neg16(ac3_fft_sin[i]);
    t.fft64_ti[i][1] = ac3_fft_cos[i];
  }
  for (int32_t i = 0; i < 32; ++i) {
    t.fft32_tr[i][0] = ac3_fft_cos[2 * i];
    t.fft32_tr[i][1] = ac3_fft_sin[2 * i];
    t.fft32_ti[i][0] = ac3_neg16(ac3_fft_sin[2 * i]);
    t.fft32_ti[i][1] = ac3_fft_cos[2 * i];
  }
  return t;
}
inline constexpr ac3_mdct_pairs ac3_mdct_pair_table = ac3_make_mdct_pairs();

// The bit reversal of g within `level` bits, level 0 .. 4.
inline constexpr uint8_t ac3_mdct_bitrev_small[5][16] = {
    {0},
    {0, 1},
    {0, 2, 1, 3},
    {0, 4, 2, 6, 1, 5, 3, 7},
    {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}};
