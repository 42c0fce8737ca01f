#include "analysis/mdct.h"

#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include <emmintrin.h>
#endif
// The AVX2 kernel is compiled for that target alone and chosen at run time.
#if AC3KRN_SIMD_AVX2
#define AC3KRN_MDCT_AVX2 1
#include <immintrin.h>
#else
#define AC3KRN_MDCT_AVX2 0
#endif

#include "analysis/fixed_point.h"
#include "analysis/mdct_twiddles.h"

#if AC3KRN_SIMD_SSE2
namespace {
// Coefficient pairs for the pmaddwd form of the fast transform, each entry
// one complex position: (x, y) multiplies a (re, im) pair as re * x + im * y.
struct alignas(32) FastTables {
  int16_t pre_re[128][2];     // (-c, -s): -(c u + s v)
  int16_t pre_im[128][2];     // (s, -c):  s u - c v
  int16_t post_even[128][2];  // (c, s):   c p + s q
  int16_t post_odd[128][2];   // (s, -c):  s p - c q
  int16_t fft32_tr[32][2];    // (cos, sin) of k = 2t, the pass of half-span 32
  int16_t fft32_ti[32][2];    // (-sin, cos)
  int16_t fft64_tr[64][2];    // the same for k = t, half-span 64
  int16_t fft64_ti[64][2];
};
constexpr int16_t neg(int16_t v) { return static_cast<int16_t>(-v); }  // |v| <= 32767

constexpr FastTables build_fast_tables() {
  FastTables t{};
  for (int32_t k = 0; k < 128; ++k) {
    const int16_t c = ac3_mdct_tw_b[k], s = ac3_mdct_tw_a[k];
    t.pre_re[k][0] = neg(c);
    t.pre_re[k][1] = neg(s);
    t.pre_im[k][0] = s;
    t.pre_im[k][1] = neg(c);
    t.post_even[k][0] = c;
    t.post_even[k][1] = s;
    t.post_odd[k][0] = s;
    t.post_odd[k][1] = neg(c);
  }
  for (int32_t t64 = 0; t64 < 64; ++t64) {
    t.fft64_tr[t64][0] = ac3_fft_cos[t64];
    t.fft64_tr[t64][1] = ac3_fft_sin[t64];
    t.fft64_ti[t64][0] = neg(ac3_fft_sin[t64]);
    t.fft64_ti[t64][1] = ac3_fft_cos[t64];
  }
  for (int32_t t32 = 0; t32 < 32; ++t32) {
    t.fft32_tr[t32][0] = ac3_fft_cos[2 * t32];
    t.fft32_tr[t32][1] = ac3_fft_sin[2 * t32];
    t.fft32_ti[t32][0] = neg(ac3_fft_sin[2 * t32]);
    t.fft32_ti[t32][1] = ac3_fft_cos[2 * t32];
  }
  return t;
}
constexpr FastTables g_fast = build_fast_tables();

void kernel_sse2(const int16_t *x, int32_t shift, int32_t *out);
ac3_mdct_kernel pick_kernel();
// The kernel of this CPU, chosen when the library is loaded.
const ac3_mdct_kernel g_kernel = pick_kernel();
}  // namespace
#endif

namespace {
// Plain butterfly (twiddle 1), halving both outputs.
inline void butterfly(int16_t *a, int16_t *b) {
  const int32_t ar = a[0], ai = a[1], br = b[0], bi = b[1];
  a[0] = ac3_wrap16(ac3_shr(ar + br, 1));
  a[1] = ac3_wrap16(ac3_shr(ai + bi, 1));
  b[0] = ac3_wrap16(ac3_shr(ar - br, 1));
  b[1] = ac3_wrap16(ac3_shr(ai - bi, 1));
}
}  // namespace

void ac3_fft_run(int32_t bits, int16_t *x) {
  const int32_t n = 1 << bits;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = ac3_fft_bitrev[i];
    if (r < i) {
      const int16_t re = x[2 * i], im = x[2 * i + 1];
      x[2 * i] = x[2 * r];
      x[2 * i + 1] = x[2 * r + 1];
      x[2 * r] = re;
      x[2 * r + 1] = im;
    }
  }
  for (int32_t p = 0; p < n; p += 2) butterfly(x + 2 * p, x + 2 * (p + 1));
  for (int32_t q = 0; q < n; q += 4) {
    butterfly(x + 2 * q, x + 2 * (q + 2));
    // Twiddle -j, without a multiplication.
    int16_t *a = x + 2 * (q + 1);
    int16_t *b = x + 2 * (q + 3);
    const int32_t ar = a[0], ai = a[1], br = b[0], bi = b[1];
    a[0] = ac3_wrap16(ac3_shr(ar + bi, 1));
    a[1] = ac3_wrap16(ac3_shr(ai - br, 1));
    b[0] = ac3_wrap16(ac3_shr(ar - bi, 1));
    b[1] = ac3_wrap16(ac3_shr(ai + br, 1));
  }
  for (int32_t m = 4; m <= n / 2; m *= 2) {
    const int32_t step = n / (2 * m);
    for (int32_t g = 0; g < step; ++g) {
      const int32_t base = 2 * m * g;
      butterfly(x + 2 * base, x + 2 * (base + m));
      for (int32_t t = 1; t < m; ++t) {
        const int32_t k = t * step;
        const int32_t c = ac3_fft_cos[k], d = ac3_fft_sin[k];
        int16_t *a = x + 2 * (base + t);
        int16_t *b = x + 2 * (base + t + m);
        const int32_t ar = a[0], ai = a[1], br = b[0], bi = b[1];
        const int32_t tr = ac3_shr(br * c + bi * d, 15);
        const int32_t ti = ac3_shr(bi * c - br * d, 15);
        a[0] = ac3_wrap16(ac3_shr(ar + tr, 1));
        a[1] = ac3_wrap16(ac3_shr(ai + ti, 1));
        b[0] = ac3_wrap16(ac3_shr(ar - tr, 1));
        b[1] = ac3_wrap16(ac3_shr(ai - ti, 1));
      }
    }
  }
}

void ac3_mdct_forward_reference(const int16_t *x, int32_t *out) {
  int16_t r[512];
  int16_t z[256];
  for (int32_t n = 0; n < 128; ++n) r[n] = static_cast<int16_t>(-x[n + 384]);
  for (int32_t n = 128; n < 512; ++n) r[n] = x[n - 128];

  for (int32_t k = 0; k < 128; ++k) {
    const int32_t c = ac3_mdct_tw_b[k], s = ac3_mdct_tw_a[k];
    const int32_t u = ac3_shr(r[2 * k] - r[511 - 2 * k], 1);
    const int32_t v = ac3_shr(r[255 - 2 * k] - r[256 + 2 * k], 1);
    // The sum is negated before the shift, which floors differently from
    // negating after it.
    z[2 * k] = ac3_wrap16(ac3_shr(-(c * u + s * v), 15));
    z[2 * k + 1] = ac3_wrap16(ac3_shr(s * u - c * v, 15));
  }
  ac3_fft_run(7, z);
  for (int32_t k = 0; k < 128; ++k) {
    const int32_t c = ac3_mdct_tw_b[k], s = ac3_mdct_tw_a[k];
    const int32_t p = z[2 * k], q = z[2 * k + 1];
    out[2 * k] = ac3_shr(c * p + s * q, 15);
    out[255 - 2 * k] = ac3_shr(s * p - c * q, 15);
  }
}

// The fast transform computes the same integers as the reference with SSE2,
// four complex values (four butterflies) per register:
//
// - The rotation is folded into the index arithmetic of the pre-rotation,
//   which reads x directly and writes Z in natural order.
// - The FFT's reordering is not done up front. The first five passes (half-
//   spans 1 .. 16) run on the vector in its natural order, where the
//   butterfly partner of position j in the pass of half-span m is j + 64 / m
//   and the twiddle of a run depends only on its group: every run is whole
//   registers. Then one bit-reversal move gives the order the reference has
//   at that point, and the passes of half-spans 32 and 64 run on contiguous
//   runs as in the reference. Butterflies within a pass are independent, so
//   their order does not matter.
// - Sums of an int16 and a product term are formed in 32-bit lanes, shifted
//   and then cut to their low 16 bits, which is the reference's wrap.
// - Butterflies without a multiplication stay in 16-bit lanes: for int16 a, b
//   floor((a + b) / 2) = (a & b) + ((a ^ b) >> 1) and
//   floor((a - b) / 2) = (a | ~b) - ((a ^ ~b) >> 1) are exact and cannot wrap,
//   just as the reference's 32-bit sums shifted by one never leave 16 bits.
#if AC3KRN_SIMD_SSE2
namespace {
inline __m128i load(const int16_t *p) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
}
inline __m128i loadu(const int16_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void store(int16_t *p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i *>(p), v); }

// floor((a + b) / 2) and floor((a - b) / 2) in 16-bit lanes, exact.
inline __m128i half_sum(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_and_si128(a, b), _mm_srai_epi16(_mm_xor_si128(a, b), 1));
}
inline __m128i half_diff(__m128i a, __m128i b) {
  const __m128i nb = _mm_xor_si128(b, _mm_set1_epi32(-1));
  return _mm_sub_epi16(_mm_or_si128(a, nb), _mm_srai_epi16(_mm_xor_si128(a, nb), 1));
}

// Butterflies with twiddle 1 on four complex values at a and b.
inline void plain4(int16_t *a, int16_t *b) {
  const __m128i va = load(a), vb = load(b);
  store(a, half_sum(va, vb));
  store(b, half_diff(va, vb));
}

// Butterflies with twiddle -j: re[a] + im[b], im[a] - re[b] (and the
// opposite signs for b), all halved.
inline void minus_j4(int16_t *a, int16_t *b) {
  const __m128i va = load(a), vb = load(b);
  const __m128i sw = _mm_shufflehi_epi16(_mm_shufflelo_epi16(vb, 0xB1), 0xB1);  // (im, re)
  const __m128i s = half_sum(va, sw), d = half_diff(va, sw);
  const __m128i re = _mm_set1_epi32(0x0000FFFF);
  store(a, _mm_or_si128(_mm_and_si128(re, s), _mm_andnot_si128(re, d)));
  store(b, _mm_or_si128(_mm_and_si128(re, d), _mm_andnot_si128(re, s)));
}

// Butterflies with the twiddles given as (c, d) and (-d, c) pairs per lane:
// tr = (re c + im d) >> 15, ti = (im c - re d) >> 15. The products stay in
// 32-bit lanes only until they are split as tr = 2 th + tl, th = prod >> 16
// (within 16 bits) and tl = bit 15 of prod; then, in 16-bit lanes,
//   (ar + tr) >> 1 = th + ((ar + tl) >> 1),  (ar - tr) >> 1 = ((ar - tl) >> 1) - th,
// where the adds wrap modulo 2^16 exactly as the reference's 16-bit stores.
// With FirstPlain, lane 0 takes twiddle 1 instead (tr, ti = re, im of b), as
// the first butterfly of every group of the reference does.
template <bool FirstPlain>
inline void general4(int16_t *a, int16_t *b, __m128i wr, __m128i wi) {
  const __m128i va = load(a), vb = load(b);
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
  store(a, _mm_add_epi16(th, half_sum(va, tl)));
  store(b, _mm_sub_epi16(half_diff(va, tl), th));
}

// (c, d) as a pair repeated over the register, and (-d, c).
inline __m128i pair(int32_t x, int32_t y) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(y) << 16) |
                                             (static_cast<uint32_t>(x) & 0xFFFFu)));
}

constexpr uint8_t kBitrev[5][16] = {{0},
                                    {0, 1},
                                    {0, 2, 1, 3},
                                    {0, 4, 2, 6, 1, 5, 3, 7},
                                    {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}};

// Even (odd) int16 lanes of the 16 values at p, each shifted left by
// count with its low 16 bits kept, as 8 int16 lanes.
inline __m128i evens(const int16_t *p, __m128i count) {
  const __m128i a = _mm_sll_epi16(loadu(p), count), b = _mm_sll_epi16(loadu(p + 8), count);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                         _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
inline __m128i odds(const int16_t *p, __m128i count) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_sll_epi16(loadu(p), count), 16),
                         _mm_srai_epi32(_mm_sll_epi16(loadu(p + 8), count), 16));
}
inline __m128i reverse16(__m128i v) {
  v = _mm_shuffle_epi32(v, 0x1B);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
}

// Fold and pre-rotate, eight k at a time, into y in natural order. With R
// the rotated block:
//   k < 64:  R[2k] = -x[2k + 384], R[255 - 2k] = x[127 - 2k]
//   k >= 64: R[2k] = x[2k - 128],  R[255 - 2k] = -x[639 - 2k]
// and always R[511 - 2k] = x[383 - 2k], R[256 + 2k] = x[128 + 2k].
// Negation wraps as the reference's int16 store of -x does.
inline void pre_rotate(const int16_t *x, int32_t shift, int16_t *y) {
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t k = 0; k < 128; k += 8) {
    __m128i r_even, r_mirror;
    if (k < 64) {
      r_even = _mm_sub_epi16(zero, evens(x + 2 * k + 384, count));
      r_mirror = reverse16(odds(x + 112 - 2 * k, count));  // x[127 - 2k'] for k' = k .. k + 7
    } else {
      r_even = evens(x + 2 * k - 128, count);
      r_mirror = _mm_sub_epi16(zero, reverse16(odds(x + 624 - 2 * k, count)));
    }
    const __m128i r_far = reverse16(odds(x + 368 - 2 * k, count));  // x[383 - 2k']
    const __m128i r_near = evens(x + 128 + 2 * k, count);           // x[128 + 2k']
    const __m128i u = half_diff(r_even, r_far);
    const __m128i v = half_diff(r_mirror, r_near);
    for (int32_t h = 0; h < 2; ++h) {
      const __m128i uv = h == 0 ? _mm_unpacklo_epi16(u, v) : _mm_unpackhi_epi16(u, v);
      const int32_t kk = k + 4 * h;
      const __m128i re = _mm_srai_epi32(_mm_madd_epi16(uv, load(g_fast.pre_re[kk])), 15);
      const __m128i im = _mm_srai_epi32(_mm_madd_epi16(uv, load(g_fast.pre_im[kk])), 15);
      const __m128i lo16 = _mm_set1_epi32(0x0000FFFF);
      store(y + 2 * kk, _mm_or_si128(_mm_and_si128(re, lo16), _mm_slli_epi32(im, 16)));
    }
  }
}

// The natural-order pass of half-span m = 2^level (level 2 .. 4): partner
// distance D = 64 / m, group g with twiddle t = bitrev(g) of `level` bits.
inline void natural_pass(int16_t *y, int32_t level) {
  const int32_t m = 1 << level, dist = 64 / m;
  for (int32_t i = 0; i < dist; i += 4) plain4(y + 2 * i, y + 2 * (i + dist));
  for (int32_t g = 1; g < m; ++g) {
    const int32_t k = kBitrev[level][g] * dist;  // twiddle t * s, s = dist
    const __m128i wr = pair(ac3_fft_cos[k], ac3_fft_sin[k]);
    const __m128i wi = pair(-ac3_fft_sin[k], ac3_fft_cos[k]);
    const int32_t base = 2 * dist * g;
    for (int32_t i = 0; i < dist; i += 4)
      general4<false>(y + 2 * (base + i), y + 2 * (base + i + dist), wr, wi);
  }
}

// To the reference's order: position a holds natural position bitrev(a).
inline void bit_reverse_move(const int16_t *y, int16_t *z) {
  const uint32_t *src = reinterpret_cast<const uint32_t *>(y);
  uint32_t *dst = reinterpret_cast<uint32_t *>(z);
  for (int32_t a = 0; a < 128; ++a) dst[a] = src[ac3_fft_bitrev[a]];
}

void kernel_sse2(const int16_t *x, int32_t shift, int32_t *out) {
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
  for (int32_t g = 0; g < 2; ++g) {
    int16_t *base = z + 2 * 64 * g;
    general4<true>(base, base + 64, load(g_fast.fft32_tr[0]), load(g_fast.fft32_ti[0]));
    for (int32_t t = 4; t < 32; t += 4)
      general4<false>(base + 2 * t, base + 2 * (t + 32), load(g_fast.fft32_tr[t]),
                      load(g_fast.fft32_ti[t]));
  }
  general4<true>(z, z + 128, load(g_fast.fft64_tr[0]), load(g_fast.fft64_ti[0]));
  for (int32_t t = 4; t < 64; t += 4)
    general4<false>(z + 2 * t, z + 2 * (t + 64), load(g_fast.fft64_tr[t]),
                    load(g_fast.fft64_ti[t]));

  // Post-rotate: out[2k] from Z[k], out[2k + 1] = out[255 - 2k'] from
  // Z[k'] with k' = 127 - k; four k per register, the odd ones reversed.
  for (int32_t k = 0; k < 128; k += 4) {
    const int32_t km = 124 - k;
    const __m128i even =
        _mm_srai_epi32(_mm_madd_epi16(load(z + 2 * k), load(g_fast.post_even[k])), 15);
    const __m128i odd =
        _mm_srai_epi32(_mm_madd_epi16(load(z + 2 * km), load(g_fast.post_odd[km])), 15);
    const __m128i odd_rev = _mm_shuffle_epi32(odd, 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k), _mm_unpacklo_epi32(even, odd_rev));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k + 4),
                     _mm_unpackhi_epi32(even, odd_rev));
  }
}

#if AC3KRN_MDCT_AVX2
// The same kernel with eight complex values per AVX2 register wherever a
// run is that long: the natural-order passes of half-spans 1 .. 8, the last
// two passes and the post-rotation. The steps are those of the SSE2 kernel
// lane for lane; the pre-rotation, the pass of half-span 16 (runs of four)
// and the bit-reversal move are shared with it.
#define AC3_AVX2 __attribute__((target("avx2")))
AC3_AVX2 inline __m256i load8(const int16_t *p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
}
// Eight table pairs from entry i (i a multiple of 8).
AC3_AVX2 inline __m256i tw(const int16_t (*t)[2], int32_t i) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(t[i]));
}
AC3_AVX2 inline void store8(int16_t *p, __m256i v) {
  _mm256_store_si256(reinterpret_cast<__m256i *>(p), v);
}
AC3_AVX2 inline __m256i half_sum8(__m256i a, __m256i b) {
  return _mm256_add_epi16(_mm256_and_si256(a, b), _mm256_srai_epi16(_mm256_xor_si256(a, b), 1));
}
AC3_AVX2 inline __m256i half_diff8(__m256i a, __m256i b) {
  const __m256i nb = _mm256_xor_si256(b, _mm256_set1_epi32(-1));
  return _mm256_sub_epi16(_mm256_or_si256(a, nb), _mm256_srai_epi16(_mm256_xor_si256(a, nb), 1));
}
AC3_AVX2 inline void plain8(int16_t *a, int16_t *b) {
  const __m256i va = load8(a), vb = load8(b);
  store8(a, half_sum8(va, vb));
  store8(b, half_diff8(va, vb));
}
AC3_AVX2 inline void minus_j8(int16_t *a, int16_t *b) {
  const __m256i va = load8(a), vb = load8(b);
  const __m256i sw = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(vb, 0xB1), 0xB1);
  const __m256i s = half_sum8(va, sw), d = half_diff8(va, sw);
  const __m256i re = _mm256_set1_epi32(0x0000FFFF);
  store8(a, _mm256_or_si256(_mm256_and_si256(re, s), _mm256_andnot_si256(re, d)));
  store8(b, _mm256_or_si256(_mm256_and_si256(re, d), _mm256_andnot_si256(re, s)));
}
template <bool FirstPlain>
AC3_AVX2 inline void general8(int16_t *a, int16_t *b, __m256i wr, __m256i wi) {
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

AC3_AVX2 void kernel_avx2(const int16_t *x, int32_t shift, int32_t *out) {
  alignas(32) int16_t y[256];
  alignas(32) int16_t z[256];
  pre_rotate(x, shift, y);

  for (int32_t i = 0; i < 64; i += 8) plain8(y + 2 * i, y + 2 * (i + 64));
  for (int32_t i = 0; i < 32; i += 8) {
    plain8(y + 2 * i, y + 2 * (i + 32));
    minus_j8(y + 2 * (i + 64), y + 2 * (i + 96));
  }
  for (int32_t level = 2; level <= 3; ++level) {
    const int32_t m = 1 << level, dist = 64 / m;
    for (int32_t i = 0; i < dist; i += 8) plain8(y + 2 * i, y + 2 * (i + dist));
    for (int32_t g = 1; g < m; ++g) {
      const int32_t k = kBitrev[level][g] * dist;
      const __m256i wr = _mm256_broadcastsi128_si256(pair(ac3_fft_cos[k], ac3_fft_sin[k]));
      const __m256i wi = _mm256_broadcastsi128_si256(pair(-ac3_fft_sin[k], ac3_fft_cos[k]));
      const int32_t base = 2 * dist * g;
      for (int32_t i = 0; i < dist; i += 8)
        general8<false>(y + 2 * (base + i), y + 2 * (base + i + dist), wr, wi);
    }
  }
  natural_pass(y, 4);
  bit_reverse_move(y, z);

  for (int32_t g = 0; g < 2; ++g) {
    int16_t *base = z + 2 * 64 * g;
    general8<true>(base, base + 64, tw(g_fast.fft32_tr, 0), tw(g_fast.fft32_ti, 0));
    for (int32_t t = 8; t < 32; t += 8)
      general8<false>(base + 2 * t, base + 2 * (t + 32), tw(g_fast.fft32_tr, t),
                      tw(g_fast.fft32_ti, t));
  }
  general8<true>(z, z + 128, tw(g_fast.fft64_tr, 0), tw(g_fast.fft64_ti, 0));
  for (int32_t t = 8; t < 64; t += 8)
    general8<false>(z + 2 * t, z + 2 * (t + 64), tw(g_fast.fft64_tr, t), tw(g_fast.fft64_ti, t));

  // Post-rotate, eight k per register; the odd outputs come from
  // k' = 120 - k .. 127 - k in reverse.
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  for (int32_t k = 0; k < 128; k += 8) {
    const int32_t km = 120 - k;
    const __m256i even =
        _mm256_srai_epi32(_mm256_madd_epi16(load8(z + 2 * k), tw(g_fast.post_even, k)), 15);
    const __m256i odd =
        _mm256_srai_epi32(_mm256_madd_epi16(load8(z + 2 * km), tw(g_fast.post_odd, km)), 15);
    const __m256i odd_rev = _mm256_permutevar8x32_epi32(odd, reverse);
    const __m256i lo = _mm256_unpacklo_epi32(even, odd_rev);  // k, k+1 | k+4, k+5
    const __m256i hi = _mm256_unpackhi_epi32(even, odd_rev);  // k+2, k+3 | k+6, k+7
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k),
                        _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k + 8),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
  }
}
#undef AC3_AVX2
#endif

}  // namespace

namespace {
ac3_mdct_kernel pick_kernel() {
  if (ac3_mdct_kernel k = ac3_mdct_kernel_avx2()) return k;
  return kernel_sse2;
}
}  // namespace

ac3_mdct_kernel ac3_mdct_kernel_sse2() { return kernel_sse2; }

ac3_mdct_kernel ac3_mdct_kernel_avx2() {
#if AC3KRN_MDCT_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return kernel_avx2;
#endif
  return nullptr;
}

void ac3_mdct_forward_shifted(const int16_t *x, int32_t shift, int32_t *out) {
  g_kernel(x, shift, out);
}
#else
void ac3_mdct_forward_shifted(const int16_t *x, int32_t shift, int32_t *out) {
  int16_t scaled[512];
  for (int32_t n = 0; n < 512; ++n) scaled[n] = ac3_wrap16(ac3_shl(x[n], shift));
  ac3_mdct_forward_reference(scaled, out);
}
ac3_mdct_kernel ac3_mdct_kernel_sse2() { return nullptr; }
ac3_mdct_kernel ac3_mdct_kernel_avx2() { return nullptr; }
#endif

void ac3_mdct_forward(const int16_t *x, int32_t *out) { ac3_mdct_forward_shifted(x, 0, out); }
