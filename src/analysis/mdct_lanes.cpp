// SPDX-License-Identifier: BSD-2-Clause
// The transform step in 16-bit lanes (ac3_mdct_lanes, the C form of
// ac3_analysis_dsp::mdct on targets with vector registers): the integers of
// the step-by-step form (ac3_mdct_reference: the block shifted, then
// ac3_mdct_forward), computed in loops that a compiler can vectorise on any
// such target. Every loop has a fixed trip count, works on int16 entries of
// local arrays that do not overlap, and does the same thing to each entry:
//
// - The block is read as its even and its odd samples, each shifted by a
//   16-bit multiplication with 2^shift (the low 16 bits of x << shift).
// - A complex vector is two arrays, the real and the imaginary parts, so
//   that a butterfly is the same 16-bit arithmetic on consecutive entries.
// - Every sum of an int16 and a product term is formed in 16-bit steps
//   (common/lanes.h): p >> 15 = 2 hi + bit with hi = p >> 16 and bit = bit
//   15 of p, and then, with u = (a >> 1) + (a & bit),
//     (a + (p >> 15)) >> 1 = u + hi
//     (a - (p >> 15)) >> 1 = u - hi - bit
//   wrapping modulo 2^16 exactly as the step-by-step form's 16-bit stores.
// - The FFT's reordering is not done up front. The passes of half-spans
//   1 .. 8 run on the vector in natural order: there the partner of
//   position j in the pass of half-span m is j + 64 / m, and the twiddle is
//   the same along each run of 64 / m positions (the twiddle of the
//   step-by-step form's butterfly t = bitrev(group)). Then one bit-reversal
//   move (a permutation of rows of 8 and a transposition, both plain
//   copies) gives the step-by-step form's order at that point, and the passes
//   of half-spans 16, 32 and 64 run on contiguous runs with a twiddle per
//   position, as in the step-by-step form. The first butterfly of each of
//   their groups uses twiddle 1 there: its product term is replaced by the
//   split of the partner itself, by a select. Butterflies within a pass are
//   independent, so their order does not matter.
#include <cstring>

#include "analysis/mdct.h"
#include "analysis/mdct_twiddles.h"
#include "common/lanes.h"

namespace {

constexpr int16_t neg16(int16_t v) { return static_cast<int16_t>(-v); }  // |v| <= 32767

constexpr int32_t bit_reverse(int32_t v, int32_t bits) {
  int32_t r = 0;
  for (int32_t i = 0; i < bits; ++i) r |= ((v >> i) & 1) << (bits - 1 - i);
  return r;
}

// The constants of the transform in the order the loops read them.
struct alignas(16) Tables {
  // Fold and pre-rotation of position k with c = tw_b[k], s = tw_a[k]:
  // re = -(c u + s v) = (-c) u + (-s) v, im = s u + (-c) v.
  int16_t neg_c[128], neg_s[128], s[128];
  // Post-rotation: out[2k] = c p + s q, out[255 - 2k] = s p + (-c) q.
  int16_t c[128];
  // Natural-order passes of half-spans 4 and 8: the twiddle of group g.
  int16_t cos4[4], sin4[4], cos8[8], sin8[8];
  // Passes of half-spans 16, 32, 64: the twiddle of position t, k = t * 64 / m.
  int16_t cos16[16], sin16[16], nsin16[16];
  int16_t cos32[32], sin32[32], nsin32[32];
  int16_t cos64[64], sin64[64], nsin64[64];
  int8_t rev4[16];
};

constexpr Tables make_tables() {
  Tables t{};
  for (int32_t k = 0; k < 128; ++k) {
    t.c[k] = ac3_mdct_tw_b[k];
    t.s[k] = ac3_mdct_tw_a[k];
    t.neg_c[k] = neg16(ac3_mdct_tw_b[k]);
    t.neg_s[k] = neg16(ac3_mdct_tw_a[k]);
  }
  for (int32_t g = 0; g < 4; ++g) {
    const int32_t k = bit_reverse(g, 2) * 16;
    t.cos4[g] = ac3_fft_cos[k];
    t.sin4[g] = ac3_fft_sin[k];
  }
  for (int32_t g = 0; g < 8; ++g) {
    const int32_t k = bit_reverse(g, 3) * 8;
    t.cos8[g] = ac3_fft_cos[k];
    t.sin8[g] = ac3_fft_sin[k];
  }
  for (int32_t i = 0; i < 16; ++i) t.rev4[i] = static_cast<int8_t>(bit_reverse(i, 4));
  for (int32_t i = 0; i < 16; ++i) {
    t.cos16[i] = ac3_fft_cos[4 * i];
    t.sin16[i] = ac3_fft_sin[4 * i];
    t.nsin16[i] = neg16(ac3_fft_sin[4 * i]);
  }
  for (int32_t i = 0; i < 32; ++i) {
    t.cos32[i] = ac3_fft_cos[2 * i];
    t.sin32[i] = ac3_fft_sin[2 * i];
    t.nsin32[i] = neg16(ac3_fft_sin[2 * i]);
  }
  for (int32_t i = 0; i < 64; ++i) {
    t.cos64[i] = ac3_fft_cos[i];
    t.sin64[i] = ac3_fft_sin[i];
    t.nsin64[i] = neg16(ac3_fft_sin[i]);
  }
  return t;
}
constexpr Tables kTables = make_tables();

// A complex vector of 128 values as two arrays.
struct alignas(16) Vector {
  int16_t re[128];
  int16_t im[128];
};

// N butterflies with twiddle 1 between positions a + i and b + i.
template <int32_t N>
inline void plain(Vector &z, int32_t a, int32_t b) {
  int16_t *__restrict ar = z.re + a, *__restrict ai = z.im + a;
  int16_t *__restrict br = z.re + b, *__restrict bi = z.im + b;
  for (int32_t i = 0; i < N; ++i) {
    const int16_t xr = ar[i], xi = ai[i], yr = br[i], yi = bi[i];
    ar[i] = ac3_half_sum16(xr, yr);
    ai[i] = ac3_half_sum16(xi, yi);
    br[i] = ac3_half_diff16(xr, yr);
    bi[i] = ac3_half_diff16(xi, yi);
  }
}

// N butterflies with twiddle -j: re[a] + im[b], im[a] - re[b], and the
// opposite signs for b, all halved.
template <int32_t N>
inline void minus_j(Vector &z, int32_t a, int32_t b) {
  int16_t *__restrict ar = z.re + a, *__restrict ai = z.im + a;
  int16_t *__restrict br = z.re + b, *__restrict bi = z.im + b;
  for (int32_t i = 0; i < N; ++i) {
    const int16_t xr = ar[i], xi = ai[i], yr = br[i], yi = bi[i];
    ar[i] = ac3_half_sum16(xr, yi);
    ai[i] = ac3_half_diff16(xi, yr);
    br[i] = ac3_half_diff16(xr, yi);
    bi[i] = ac3_half_sum16(xi, yr);
  }
}

// One butterfly with twiddle (c, d): tr = (re[b] c + im[b] d) >> 15,
// ti = (im[b] c - re[b] d) >> 15, then (a + t) >> 1 and (a - t) >> 1;
// nd is -d.
struct Pair {
  int16_t ar, ai, br, bi;
};
// The butterfly's outputs from x and the split product terms: with u = (x
// >> 1) + (x & bit), (x + (p >> 15)) >> 1 = u + hi and (x - (p >> 15)) >> 1
// = u - hi - bit, as ~x & bit = bit - (x & bit) for bit 0 or 1.
inline Pair finish(int16_t xr, int16_t xi, ac3_split tr, ac3_split ti) {
  const int16_t ur = ac3_add16(static_cast<int16_t>(xr >> 1), static_cast<int16_t>(xr & tr.bit));
  const int16_t ui = ac3_add16(static_cast<int16_t>(xi >> 1), static_cast<int16_t>(xi & ti.bit));
  return {ac3_add16(ur, tr.hi), ac3_add16(ui, ti.hi), ac3_sub16(ur, ac3_add16(tr.hi, tr.bit)),
          ac3_sub16(ui, ac3_add16(ti.hi, ti.bit))};
}
inline Pair general1(int16_t xr, int16_t xi, int16_t yr, int16_t yi, int16_t c, int16_t d,
                     int16_t nd) {
  return finish(xr, xi, ac3_dot2_split(yr, c, yi, d), ac3_dot2_split(yi, c, yr, nd));
}

// N butterflies from xr/xi + i and yr/yi + i into ar/ai + i and br/bi + i
// with the twiddles of i; with FirstPlain, i = 0 takes twiddle 1 (the
// step-by-step form's first butterfly of a group), as a select.
template <int32_t N, bool FirstPlain>
inline void general_run(const int16_t *__restrict xr, const int16_t *__restrict xi,
                        const int16_t *__restrict yr, const int16_t *__restrict yi,
                        int16_t *__restrict ar, int16_t *__restrict ai, int16_t *__restrict br,
                        int16_t *__restrict bi, const int16_t *__restrict c,
                        const int16_t *__restrict d, const int16_t *__restrict nd) {
  for (int32_t i = 0; i < N; ++i) {
    ac3_split tr = ac3_dot2_split(yr[i], c[i], yi[i], d[i]);
    ac3_split ti = ac3_dot2_split(yi[i], c[i], yr[i], nd[i]);
    if (FirstPlain) {
      // Twiddle 1: the term is y itself, 2 (y >> 1) + (y & 1).
      const bool first = i == 0;
      tr = {first ? static_cast<int16_t>(yr[i] >> 1) : tr.hi,
            first ? static_cast<int16_t>(yr[i] & 1) : tr.bit};
      ti = {first ? static_cast<int16_t>(yi[i] >> 1) : ti.hi,
            first ? static_cast<int16_t>(yi[i] & 1) : ti.bit};
    }
    const Pair p = finish(xr[i], xi[i], tr, ti);
    ar[i] = p.ar;
    ai[i] = p.ai;
    br[i] = p.br;
    bi[i] = p.bi;
  }
}

// N butterflies between a + i and b + i with one twiddle.
template <int32_t N>
inline void general_one(Vector &z, int32_t a, int32_t b, int16_t c, int16_t d) {
  int16_t *__restrict ar = z.re + a, *__restrict ai = z.im + a;
  int16_t *__restrict br = z.re + b, *__restrict bi = z.im + b;
  const int16_t nd = neg16(d);
  for (int32_t i = 0; i < N; ++i) {
    const Pair p = general1(ar[i], ai[i], br[i], bi[i], c, d, nd);
    ar[i] = p.ar;
    ai[i] = p.ai;
    br[i] = p.br;
    bi[i] = p.bi;
  }
}

// The pass of half-span M in the step-by-step form's order, from z into w:
// butterflies between base + t and base + t + M with the twiddle of t, and
// twiddle 1 for t = 0, done in the first 8 positions by a select.
template <int32_t M>
inline void run_pass(const Vector &z, Vector &w, const int16_t *__restrict c,
                     const int16_t *__restrict d, const int16_t *__restrict nd) {
  for (int32_t base = 0; base < 128; base += 2 * M) {
    const int32_t a = base, b = base + M;
    general_run<8, true>(z.re + a, z.im + a, z.re + b, z.im + b, w.re + a, w.im + a, w.re + b,
                         w.im + b, c, d, nd);
    general_run<M - 8, false>(z.re + a + 8, z.im + a + 8, z.re + b + 8, z.im + b + 8, w.re + a + 8,
                              w.im + a + 8, w.re + b + 8, w.im + b + 8, c + 8, d + 8, nd + 8);
  }
}

// From natural order to the step-by-step form's order, dst[a] =
// src[bitrev(a)]: with src position 8 h + j (h < 16, j < 8), a = 16
// bitrev3(j) + bitrev4(h). The rows of 8 are put in bit-reversed order
// first, then the 16 x 8 block is transposed.
inline void bit_reverse_move(const int16_t *__restrict src, int16_t *__restrict dst) {
  alignas(16) int16_t rows[128];
  for (int32_t r = 0; r < 16; ++r) std::memcpy(rows + 8 * r, src + 8 * kTables.rev4[r], 16);
  // Entry j of row r to 16 bitrev3(j) + r, the offsets written out so that
  // every store address is affine without unrolling (-O2 does not unroll).
  for (int32_t r = 0; r < 16; ++r) {
    const int16_t *row = rows + 8 * r;
    dst[16 * 0 + r] = row[0];
    dst[16 * 4 + r] = row[1];
    dst[16 * 2 + r] = row[2];
    dst[16 * 6 + r] = row[3];
    dst[16 * 1 + r] = row[4];
    dst[16 * 5 + r] = row[5];
    dst[16 * 3 + r] = row[6];
    dst[16 * 7 + r] = row[7];
  }
}

// Fold and pre-rotation of positions K0 .. K0 + 63 into y. With the rotated
// block R, u = (R[2k] - R[511 - 2k]) >> 1 and v = (R[255 - 2k] - R[256 + 2k])
// >> 1, where with ev[j] = x[2j] and od[j] = x[511 - 2j]
//   k < 64:  R[2k] = -ev[k + 192], R[255 - 2k] = od[k + 192]
//   k >= 64: R[2k] = ev[k - 64],   R[255 - 2k] = -od[k - 64]
// and always R[511 - 2k] = od[k + 64], R[256 + 2k] = ev[k + 64]. The
// negation wraps as the step-by-step form's int16 store of -x does.
template <int32_t K0>
inline void pre_rotate(const int16_t *__restrict ev, const int16_t *__restrict od, Vector &y) {
  for (int32_t k = K0; k < K0 + 64; ++k) {
    const int16_t r_even = K0 == 0 ? neg16(ev[k + 192]) : ev[k - 64];
    const int16_t r_mirror = K0 == 0 ? od[k + 192] : neg16(od[k - 64]);
    const int16_t u = ac3_half_diff16(r_even, od[k + 64]);
    const int16_t v = ac3_half_diff16(r_mirror, ev[k + 64]);
    const ac3_split re = ac3_dot2_split(u, kTables.neg_c[k], v, kTables.neg_s[k]);
    const ac3_split im = ac3_dot2_split(u, kTables.s[k], v, kTables.neg_c[k]);
    y.re[k] = ac3_add16(ac3_add16(re.hi, re.hi), re.bit);
    y.im[k] = ac3_add16(ac3_add16(im.hi, im.hi), im.bit);
  }
}

}  // namespace

void ac3_mdct_lanes(const int16_t *x, int32_t shift, int32_t *out) {
  // The even samples, and the odd ones from the end of the block.
  alignas(16) int16_t ev[256], odd[256], od[256];
  const int16_t scale = static_cast<int16_t>(1u << shift);
  for (int32_t j = 0; j < 256; ++j) {
    ev[j] = static_cast<int16_t>(x[2 * j] * scale);
    odd[j] = static_cast<int16_t>(x[2 * j + 1] * scale);
  }
  // Reversed as pairs, which GCC turns into whole-vector shuffles.
  for (int32_t j = 0; j < 256; j += 2) {
    od[j] = odd[255 - j];
    od[j + 1] = odd[254 - j];
  }

  Vector y;
  pre_rotate<0>(ev, od, y);
  pre_rotate<64>(ev, od, y);

  // Half-spans 1 .. 8 in natural order.
  plain<64>(y, 0, 64);
  plain<32>(y, 0, 32);
  minus_j<32>(y, 64, 96);
  plain<16>(y, 0, 16);
  for (int32_t g = 1; g < 4; ++g)
    general_one<16>(y, 32 * g, 32 * g + 16, kTables.cos4[g], kTables.sin4[g]);
  plain<8>(y, 0, 8);
  for (int32_t g = 1; g < 8; ++g)
    general_one<8>(y, 16 * g, 16 * g + 8, kTables.cos8[g], kTables.sin8[g]);

  Vector z;
  bit_reverse_move(y.re, z.re);
  bit_reverse_move(y.im, z.im);
  run_pass<16>(z, y, kTables.cos16, kTables.sin16, kTables.nsin16);
  run_pass<32>(y, z, kTables.cos32, kTables.sin32, kTables.nsin32);
  run_pass<64>(z, y, kTables.cos64, kTables.sin64, kTables.nsin64);

  // Post-rotate: out[2k] from Z[k], out[2k + 1] = out[255 - 2k'] from Z[k']
  // with k' = 127 - k. The coefficients keep all 32 bits.
  alignas(16) int32_t even[128], odd_out[128];
  for (int32_t k = 0; k < 128; ++k) {
    const int32_t p = y.re[k], q = y.im[k];
    even[k] = (p * kTables.c[k] + q * kTables.s[k]) >> 15;
    odd_out[k] = (p * kTables.s[k] + q * kTables.neg_c[k]) >> 15;
  }
  for (int32_t k = 0; k < 128; ++k) {
    out[2 * k] = even[k];
    out[2 * k + 1] = odd_out[127 - k];
  }
}
