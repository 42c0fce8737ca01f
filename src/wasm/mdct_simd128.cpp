// SPDX-License-Identifier: BSD-2-Clause
// The WebAssembly SIMD form of the transform, the SSE2 form's steps
// (x86/mdct_sse2.cpp) in WebAssembly's instructions: the same integers as
// the step-by-step transform (ac3_mdct_forward), four complex values (four
// butterflies) per register. i32x4.dot_i16x8_s is the multiply-add of pairs
// that the products need.
//
// - The rotation is folded into the index arithmetic of the pre-rotation,
//   which reads x directly and writes Z in natural order.
// - The first five passes (half-spans 1 .. 16) run on the vector in its
//   natural order, where the butterfly partner of position j in the pass of
//   half-span m is j + 64 / m and the twiddle of a run depends only on its
//   group. Then one bit-reversal move gives the step-by-step form's order,
//   and the passes of half-spans 32 and 64 run on contiguous runs.
// - Sums of an int16 and a product term are formed from the product split
//   into its bits 16 .. 31 and its bit 15, in 16-bit lanes that wrap as the
//   step-by-step form's 16-bit stores.
#include "simd.h"

#if AC3KRN_SIMD_WASM128
#include "analysis/mdct_twiddles.h"
#include "wasm/analysis.h"
#include "wasm/simd128.h"
#include "x86/mdct_x86.h"  // the coefficient pairs, which need no x86 instruction

namespace {

// Butterflies with twiddle 1 on four complex values at a and b.
inline void plain4(int16_t *a, int16_t *b) {
  const v128_t va = ac3_wload(a), vb = ac3_wload(b);
  ac3_wstore(a, ac3_whalf_sum(va, vb));
  ac3_wstore(b, ac3_whalf_diff(va, vb));
}

// (re, im) pairs swapped within each 32-bit lane.
inline v128_t swap_pairs(v128_t v) { return wasm_i16x8_shuffle(v, v, 1, 0, 3, 2, 5, 4, 7, 6); }

// Butterflies with twiddle -j: re[a] + im[b], im[a] - re[b] (and the
// opposite signs for b), all halved.
inline void minus_j4(int16_t *a, int16_t *b) {
  const v128_t va = ac3_wload(a), sw = swap_pairs(ac3_wload(b));
  const v128_t s = ac3_whalf_sum(va, sw), d = ac3_whalf_diff(va, sw);
  const v128_t re = wasm_i32x4_splat(0x0000FFFF);
  ac3_wstore(a, ac3_wselect(re, s, d));
  ac3_wstore(b, ac3_wselect(re, d, s));
}

// Butterflies with the twiddles given as (c, d) and (-d, c) pairs per lane:
// tr = (re c + im d) >> 15 = 2 th + tl with th = prod >> 16 and tl = bit 15
// of prod; then (ar + tr) >> 1 = th + ((ar + tl) >> 1) and (ar - tr) >> 1 =
// ((ar - tl) >> 1) - th. With FirstPlain, lane 0 takes twiddle 1 instead (tr,
// ti = re, im of b), as the first butterfly of every group of the
// step-by-step form does.
template <bool FirstPlain>
inline void general4(int16_t *a, int16_t *b, v128_t wr, v128_t wi) {
  const v128_t va = ac3_wload(a), vb = ac3_wload(b);
  const v128_t pr = wasm_i32x4_dot_i16x8(vb, wr);  // (re, im) . (c, d) per complex
  const v128_t pi = wasm_i32x4_dot_i16x8(vb, wi);  // (re, im) . (-d, c)
  // th of re in the low, th of im in the high half of each 32-bit lane:
  // the odd 16-bit lanes of pr and of pi.
  v128_t th = wasm_i16x8_shuffle(pr, pi, 1, 9, 3, 11, 5, 13, 7, 15);
  // Bit 15 of each product (the even 16-bit lanes), brought to bit 0.
  v128_t tl = wasm_u16x8_shr(wasm_i16x8_shuffle(pr, pi, 0, 8, 2, 10, 4, 12, 6, 14), 15);
  if constexpr (FirstPlain) {
    const v128_t first = wasm_i32x4_make(-1, 0, 0, 0);
    th = ac3_wselect(first, wasm_i16x8_shr(vb, 1), th);
    tl = ac3_wselect(first, wasm_v128_and(vb, wasm_i16x8_splat(1)), tl);
  }
  ac3_wstore(a, wasm_i16x8_add(th, ac3_whalf_sum(va, tl)));
  ac3_wstore(b, wasm_i16x8_sub(ac3_whalf_diff(va, tl), th));
}

// (x, y) as a pair repeated over the register.
inline v128_t pair(int32_t x, int32_t y) {
  return wasm_i32x4_splat(static_cast<int32_t>((static_cast<uint32_t>(y) << 16) |
                                               (static_cast<uint32_t>(x) & 0xFFFFu)));
}

// The even (odd) int16 lanes of the 16 values at p, each shifted left by
// shift (0 .. 15) with its low 16 bits kept, as 8 int16 lanes.
inline v128_t evens(const int16_t *p, int32_t shift) {
  const v128_t a = wasm_i16x8_shl(wasm_v128_load(p), shift);
  const v128_t b = wasm_i16x8_shl(wasm_v128_load(p + 8), shift);
  return wasm_i16x8_shuffle(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
}
inline v128_t odds(const int16_t *p, int32_t shift) {
  const v128_t a = wasm_i16x8_shl(wasm_v128_load(p), shift);
  const v128_t b = wasm_i16x8_shl(wasm_v128_load(p + 8), shift);
  return wasm_i16x8_shuffle(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}
inline v128_t reverse16(v128_t v) { return wasm_i16x8_shuffle(v, v, 7, 6, 5, 4, 3, 2, 1, 0); }

// Fold and pre-rotate, eight k at a time, into y in natural order. With R
// the rotated block:
//   k < 64:  R[2k] = -x[2k + 384], R[255 - 2k] = x[127 - 2k]
//   k >= 64: R[2k] = x[2k - 128],  R[255 - 2k] = -x[639 - 2k]
// and always R[511 - 2k] = x[383 - 2k], R[256 + 2k] = x[128 + 2k].
// Negation wraps as the step-by-step form's int16 store of -x does.
inline void pre_rotate(const int16_t *x, int32_t shift, int16_t *y) {
  const v128_t lo16 = wasm_i32x4_splat(0x0000FFFF);
  for (int32_t k = 0; k < 128; k += 8) {
    v128_t r_even, r_mirror;
    if (k < 64) {
      r_even = wasm_i16x8_neg(evens(x + 2 * k + 384, shift));
      r_mirror = reverse16(odds(x + 112 - 2 * k, shift));  // x[127 - 2k'] for k' = k .. k + 7
    } else {
      r_even = evens(x + 2 * k - 128, shift);
      r_mirror = wasm_i16x8_neg(reverse16(odds(x + 624 - 2 * k, shift)));
    }
    const v128_t r_far = reverse16(odds(x + 368 - 2 * k, shift));  // x[383 - 2k']
    const v128_t r_near = evens(x + 128 + 2 * k, shift);           // x[128 + 2k']
    const v128_t u = ac3_whalf_diff(r_even, r_far);
    const v128_t v = ac3_whalf_diff(r_mirror, r_near);
    for (int32_t h = 0; h < 2; ++h) {
      const v128_t uv = h == 0 ? wasm_i16x8_shuffle(u, v, 0, 8, 1, 9, 2, 10, 3, 11)
                               : wasm_i16x8_shuffle(u, v, 4, 12, 5, 13, 6, 14, 7, 15);
      const int32_t kk = k + 4 * h;
      const v128_t re =
          wasm_i32x4_shr(wasm_i32x4_dot_i16x8(uv, ac3_wload(ac3_mdct_pair_table.pre_re[kk])), 15);
      const v128_t im =
          wasm_i32x4_shr(wasm_i32x4_dot_i16x8(uv, ac3_wload(ac3_mdct_pair_table.pre_im[kk])), 15);
      ac3_wstore(y + 2 * kk, wasm_v128_or(wasm_v128_and(re, lo16), wasm_i32x4_shl(im, 16)));
    }
  }
}

// The natural-order pass of half-span m = 2^level (level 2 .. 4): partner
// distance D = 64 / m, group g with twiddle t = bitrev(g) of `level` bits.
inline void natural_pass(int16_t *y, int32_t level) {
  const int32_t m = 1 << level, dist = 64 / m;
  for (int32_t i = 0; i < dist; i += 4) plain4(y + 2 * i, y + 2 * (i + dist));
  for (int32_t g = 1; g < m; ++g) {
    const int32_t k = ac3_mdct_bitrev_small[level][g] * dist;  // twiddle t * s, s = dist
    const v128_t wr = pair(ac3_fft_cos[k], ac3_fft_sin[k]);
    const v128_t wi = pair(-ac3_fft_sin[k], ac3_fft_cos[k]);
    const int32_t base = 2 * dist * g;
    for (int32_t i = 0; i < dist; i += 4)
      general4<false>(y + 2 * (base + i), y + 2 * (base + i + dist), wr, wi);
  }
}

// To the step-by-step form's order: position a holds natural position
// bitrev(a). Each complex value (two int16) moves as one 32-bit word.
inline void bit_reverse_move(const int16_t *y, int16_t *z) {
  using word = uint32_t __attribute__((may_alias));
  const word *src = reinterpret_cast<const word *>(y);
  word *dst = reinterpret_cast<word *>(z);
  for (int32_t a = 0; a < 128; ++a) dst[a] = src[ac3_fft_bitrev[a]];
}

}  // namespace

void ac3_mdct_simd128(const int16_t *x, int32_t shift, int32_t *out) {
  alignas(16) int16_t y[256];  // 128 complex values
  alignas(16) int16_t z[256];
  pre_rotate(x, shift, y);

  // Half-spans 1 .. 16 in natural order.
  for (int32_t i = 0; i < 64; i += 4) plain4(y + 2 * i, y + 2 * (i + 64));
  for (int32_t i = 0; i < 32; i += 4) {
    plain4(y + 2 * i, y + 2 * (i + 32));
    minus_j4(y + 2 * (i + 64), y + 2 * (i + 96));
  }
  for (int32_t level = 2; level <= 4; ++level) natural_pass(y, level);
  bit_reverse_move(y, z);

  // Half-spans 32 and 64 on contiguous runs.
  const ac3_mdct_pairs &t = ac3_mdct_pair_table;
  for (int32_t g = 0; g < 2; ++g) {
    int16_t *base = z + 2 * 64 * g;
    general4<true>(base, base + 64, ac3_wload(t.fft32_tr[0]), ac3_wload(t.fft32_ti[0]));
    for (int32_t i = 4; i < 32; i += 4)
      general4<false>(base + 2 * i, base + 2 * (i + 32), ac3_wload(t.fft32_tr[i]),
                      ac3_wload(t.fft32_ti[i]));
  }
  general4<true>(z, z + 128, ac3_wload(t.fft64_tr[0]), ac3_wload(t.fft64_ti[0]));
  for (int32_t i = 4; i < 64; i += 4)
    general4<false>(z + 2 * i, z + 2 * (i + 64), ac3_wload(t.fft64_tr[i]),
                    ac3_wload(t.fft64_ti[i]));

  // Post-rotate: out[2k] from Z[k], out[2k + 1] = out[255 - 2k'] from
  // Z[k'] with k' = 127 - k; four k per register, the odd ones reversed.
  for (int32_t k = 0; k < 128; k += 4) {
    const int32_t km = 124 - k;
    const v128_t even =
        wasm_i32x4_shr(wasm_i32x4_dot_i16x8(ac3_wload(z + 2 * k), ac3_wload(t.post_even[k])), 15);
    const v128_t odd =
        wasm_i32x4_shr(wasm_i32x4_dot_i16x8(ac3_wload(z + 2 * km), ac3_wload(t.post_odd[km])), 15);
    const v128_t odd_rev = wasm_i32x4_shuffle(odd, odd, 3, 2, 1, 0);
    wasm_v128_store(out + 2 * k, wasm_i32x4_shuffle(even, odd_rev, 0, 4, 1, 5));
    wasm_v128_store(out + 2 * k + 4, wasm_i32x4_shuffle(even, odd_rev, 2, 6, 3, 7));
  }
}

#endif
