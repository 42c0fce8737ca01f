// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 forms of the mantissa quantiser and of the appending.
//
// The quantiser works on every bin of a row, eight at a time. It forms the
// symmetric code of bap 1 .. 5 in every lane (bap 0 gets code 0 from its zero
// levels), and the asymmetric code of bap 6 .. 15 only in the groups of
// eight that hold such a bap, with the per-lane shifts of AVX2 and the same
// shifts, clamps and wraps as the scalar quantisers. pshufb reads the
// per-bap constants from byte tables. Bap 3, 5 and 6 .. 15 get their width
// at once. The grouped baps 1, 2 and 4 keep their symmetric code with width
// 0, and their positions go to a list per bap in stream order; a table
// expands each group of eight into its positions without a branch. The
// groups are then formed from consecutive list members, and the whole code
// goes to the first.
//
// The appending merges the codes of eight bins into one code of at most 128
// bits in the vector unit: pairs in 64-bit lanes, pairs of pairs in 128-bit
// lanes, then the two halves. It appends that code to a 64-bit accumulator,
// which stores two whole big-endian words at every step and moves on only by
// the words completed.
#include "simd.h"

#if AC3KRN_SIMD_AVX2
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "bitstream/mantissa.h"
#include "bitstream/mantissa_groups.h"
#include "common/bap.h"
#include "x86/mantissa.h"
#include "x86/target.h"

namespace {
// Byte tables by bap, each 16 entries repeated for both 128-bit halves
// (pshufb looks up within halves). Entry 0 of the tables read on 32-bit
// lanes is 0, so the zero bytes above a lane's bap look up 0 as well.
struct alignas(32) ByteTables {
  uint8_t levels[32];     // symmetric levels of bap 1 .. 5, 0 elsewhere
  uint8_t asym_bits[32];  // code bits of bap 6 .. 15, 0 elsewhere
  uint8_t width_now[16];  // width of a code written at its own bin: bap 3, 5, 6 .. 15
  uint8_t asym_flag[16];  // 0x80 for bap 6 .. 15 (the bins of the asymmetric codes)
};
constexpr ByteTables make_byte_tables() {
  ByteTables t{};
  for (int32_t b = 0; b < 16; ++b) {
    const ac3_bap_quantiser &q = ac3_bap_quantisers[b];
    const auto levels = static_cast<uint8_t>(b <= 5 ? q.levels : 0);
    const auto asym = static_cast<uint8_t>(b >= 6 ? q.bits : 0);
    t.levels[b] = t.levels[b + 16] = levels;
    t.asym_bits[b] = t.asym_bits[b + 16] = asym;
    t.width_now[b] = static_cast<uint8_t>(q.group == 1 ? q.bits : 0);
    t.asym_flag[b] = static_cast<uint8_t>(b >= 6 ? 0x80 : 0);
  }
  return t;
}
constexpr ByteTables kTables = make_byte_tables();

AC3_TARGET_AVX2 inline __m256i load_table(const uint8_t *t) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(t));
}

// Quantises the eight bins at bap, exp and coef; the codes go to value, the
// widths to width. Only the first `inside` lanes are bins of the row (8
// unless Tail); the others get width and value 0.
// The positions of the bins of bap 1, 2 and 4 in stream order, one list per
// bap; each list has room for 8 entries past its end (eight are stored at a
// time).
struct GroupLists {
  uint16_t bap1[kMaxChannels * kBins + 8];
  uint16_t bap2[kMaxChannels * kBins + 8];
  uint16_t bap4[kMaxChannels * kBins + 8];
};
// Their lengths, apart from the lists so that they stay in registers.
// Pointer-sized, so that they index the lists without a sign extension.
struct GroupCounts {
  intptr_t n1 = 0, n2 = 0, n4 = 0;
};

// For each byte value, the positions of its set bits in increasing order as
// bytes (the rest 0); eight bytes an entry, which an address can scale to.
struct SetBitLanes {
  alignas(8) uint8_t at[256][8];
};
constexpr SetBitLanes make_set_bit_lanes() {
  SetBitLanes t{};
  for (int32_t m = 0; m < 256; ++m)
    for (int32_t b = 0, n = 0; b < 8; ++b)
      if (m & (1 << b)) t.at[m][n++] = static_cast<uint8_t>(b);
  return t;
}
constexpr SetBitLanes kSetBitLanes = make_set_bit_lanes();

// Appends to list (from *count) the positions base + b of the set bits b of
// mask, without a branch: all eight lanes are stored, the count grows by the
// bits.
AC3_TARGET_AVX2 inline void list_bits(uint32_t mask, __m128i base, uint16_t *list,
                                      intptr_t *count) {
  const __m128i at =
      _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(kSetBitLanes.at[mask])));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(list + *count), _mm_add_epi16(at, base));
  *count += __builtin_popcount(mask);
}

template <bool Tail>
AC3_TARGET_AVX2 inline void quantise8(const int32_t *coef, const uint8_t *exp, const uint8_t *bap,
                                      __m256i add, int32_t inside, int32_t position, uint8_t *width,
                                      uint16_t *value, GroupLists *lists, GroupCounts &counts) {
  __m128i b8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bap));
  if (Tail) {
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8);
    b8 = _mm_and_si128(b8, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(inside)), lanes));
  }
  // A group of bap 0 only (a quarter of the bins of a typical frame): zeros.
  if (_mm_cvtsi128_si64(b8) == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(value), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i *>(width), _mm_setzero_si128());
    return;
  }
  const __m128i w8 =
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(kTables.width_now)), b8);
  // The grouped bins into their lists (the upper eight bytes of b8 are 0).
  const __m128i base = _mm_set1_epi16(static_cast<int16_t>(position));
  list_bits(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b8, _mm_set1_epi8(1)))), base,
            lists->bap1, &counts.n1);
  list_bits(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b8, _mm_set1_epi8(2)))), base,
            lists->bap2, &counts.n2);
  list_bits(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b8, _mm_set1_epi8(4)))), base,
            lists->bap4, &counts.n4);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i b = _mm256_cvtepu8_epi32(b8);
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(coef));
  const __m256i s = _mm256_add_epi32(
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(exp))), add);
  // Symmetric: x = |c| scaled by 2^s, t = min(((x * levels >> 24) + 1) >> 1,
  // (levels - 1) / 2), code (levels >> 1) + t, or - t below zero. A shift s
  // of 32 or more comes only with a zero coefficient.
  const __m256i levels = _mm256_shuffle_epi8(load_table(kTables.levels), b);
  const __m256i half_levels = _mm256_srli_epi32(levels, 1);
  const __m256i left = _mm256_max_epi32(s, zero);
  const __m256i right = _mm256_sub_epi32(left, s);
  const __m256i x = _mm256_srlv_epi32(_mm256_sllv_epi32(_mm256_abs_epi32(c), left), right);
  // x stays below 2^27, so x * levels below 2^31 and t in 0 .. 119: its
  // rounding (t + 1) >> 1 is the average with 0 of the low 16-bit half, whose
  // high half is 0 (no constant to hold).
  __m256i t = _mm256_srli_epi32(_mm256_mullo_epi32(x, levels), 24);
  t = _mm256_min_epi32(_mm256_avg_epu16(t, zero), half_levels);
  // sign(t, c) is -t for negative c; t is 0 when c is.
  __m256i val = _mm256_add_epi32(half_levels, _mm256_sign_epi32(t, c));
  const __m128i asym_flags =
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(kTables.asym_flag)), b8);
  if (_mm_movemask_epi8(asym_flags)) {
    // Asymmetric: x = c * 2^(s + bits - 24) (shift counts limited to 31 as
    // ac3_mantissa_scale does), v = clamp((x + 1) >> 1), low `bits` bits.
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i bits = _mm256_shuffle_epi8(load_table(kTables.asym_bits), b);
    const __m256i c31 = _mm256_set1_epi32(31);
    const __m256i k = _mm256_add_epi32(s, _mm256_sub_epi32(bits, _mm256_set1_epi32(24)));
    const __m256i kl = _mm256_min_epi32(_mm256_max_epi32(k, zero), c31);
    const __m256i kr = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(zero, k), zero), c31);
    const __m256i x2 = _mm256_srav_epi32(_mm256_sllv_epi32(c, kl), kr);
    const __m256i half = _mm256_sllv_epi32(one, _mm256_sub_epi32(bits, one));
    __m256i v = _mm256_srai_epi32(_mm256_add_epi32(x2, one), 1);
    v = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_sub_epi32(zero, half)),
                         _mm256_sub_epi32(half, one));
    v = _mm256_and_si256(v, _mm256_sub_epi32(_mm256_add_epi32(half, half), one));
    // The flags widened by their sign set every byte of an asymmetric lane.
    val = _mm256_blendv_epi8(val, v, _mm256_cvtepi8_epi32(asym_flags));
  }
  // Eight 16-bit values (packing works within halves).
  const __m256i v16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(val, val), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(value), _mm256_castsi256_si128(v16));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(width), w8);
}

inline void store_be64(uint8_t *p, uint64_t v) {
  const uint64_t be = __builtin_bswap64(v);
  std::memcpy(p, &be, 8);
}
inline void store_be32(uint8_t *p, uint32_t v) {
  const uint32_t be = __builtin_bswap32(v);
  std::memcpy(p, &be, 4);
}

// The bits pending after the stored words: the top n (0 .. 63) of acc. A
// code of up to 128 bits is appended left-aligned (its first bit at bit 63
// of hi, then lo) with its width: the two words from p are stored at every
// step, and p moves on by the words completed (0, 1 or 2).
struct BitSink {
  uint64_t acc;
  uint32_t n;
  uint8_t *p;
  AC3_TARGET_AVX2 inline void put(uint64_t hi, uint64_t lo, uint32_t bits) {
    // x << (64 - n) as (x << 1) << (63 - n), which is 0 for n = 0 (a shift
    // by 64 would be undefined).
    const uint32_t back = 63 - n;
    const uint64_t w0 = acc | (hi >> n);
    const uint64_t w1 = ((hi << 1) << back) | (lo >> n);
    const uint64_t w2 = (lo << 1) << back;
    store_be64(p, w0);
    store_be64(p + 8, w1);
    const uint32_t total = n + bits;
    const uint32_t words = total >> 6;
    // The next pending word, w0, w1 or w2 for 0, 1 or 2 words, by two
    // conditional moves, written out because the compiler makes a branch of
    // them, which the irregular word completion would mispredict.
    uint64_t next = w0;
    asm("cmpl $0, %k[words]\n\t"
        "cmovneq %[w1], %[next]\n\t"
        "cmpl $1, %k[words]\n\t"
        "cmovaq %[w2], %[next]"
        : [next] "+r"(next)
        : [words] "r"(words), [w1] "r"(w1), [w2] "r"(w2)
        : "cc");
    acc = next;
    p += 8 * words;
    n = total & 63;
  }
};
}  // namespace

AC3_TARGET_AVX2 void ac3_quantise_block_avx2(const ac3_mantissa_block &in, uint8_t *width,
                                             uint16_t *value) {
  GroupLists lists;
  GroupCounts n;
  for (int32_t ch = 0; ch < in.channels; ++ch) {
    const __m256i add = _mm256_set1_epi32(1 - in.norm_shift[ch]);
    const int32_t end = in.endmant[ch];
    const int32_t base = ch * kBins;
    const int32_t *coef = in.coef[ch];
    const uint8_t *exp = in.exp[ch];
    const uint8_t *bap = in.bap[ch];
    int32_t k = 0;
    for (; k + 8 <= end; k += 8)
      quantise8<false>(coef + k, exp + k, bap + k, add, 8, base + k, width + base + k,
                       value + base + k, &lists, n);
    if (k < ac3_mantissa_row_span(end))
      quantise8<true>(coef + k, exp + k, bap + k, add, end - k, base + k, width + base + k,
                      value + base + k, &lists, n);
  }
  ac3_combine_groups<1>(lists.bap1, static_cast<int32_t>(n.n1), width, value);
  ac3_combine_groups<2>(lists.bap2, static_cast<int32_t>(n.n2), width, value);
  ac3_combine_groups<4>(lists.bap4, static_cast<int32_t>(n.n4), width, value);
}

AC3_TARGET_AVX2 void ac3_append_mantissas_avx2(ac3_bit_writer *w, const uint8_t *width,
                                               const uint16_t *value, int32_t channels,
                                               const int32_t *endmant) {
  // The words go to a scratch buffer first, so that no store of a partial
  // word lands in the caller's frame: at most 16 bits for each of the
  // block's bins, and room for the two words stored at every step.
  alignas(32) uint8_t scratch[kMaxChannels * kBins * 2 + 24];
  const auto n0 = static_cast<uint32_t>(32 - w->bits_left);
  BitSink sink{n0 ? static_cast<uint64_t>(w->acc) << (64 - n0) : 0, n0, scratch};

  const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m256i c64 = _mm256_set1_epi64x(64);
  for (int32_t ch = 0; ch < channels; ++ch) {
    const uint8_t *wd = width + ch * kBins;
    const uint16_t *val = value + ch * kBins;
    // Every group of eight up to endmant; the bins after endmant in the last
    // one have width and value 0.
    for (int32_t k = 0, end = endmant[ch]; k < end; k += 8) {
      // Eight bins of width 0 (bap 0 or folded into groups) add nothing.
      uint64_t eight_widths;
      std::memcpy(&eight_widths, wd + k, 8);
      if (eight_widths == 0) continue;
      const __m256i v =
          _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(val + k)));
      const __m256i n =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(wd + k)));
      // Pairs in 64-bit lanes: (v0 << n1) | v1, n0 + n1 bits (at most 32).
      const __m256i n_odd = _mm256_srli_epi64(n, 32);
      const __m256i pair = _mm256_or_si256(_mm256_sllv_epi64(_mm256_and_si256(v, low32), n_odd),
                                           _mm256_srli_epi64(v, 32));
      const __m256i pair_bits = _mm256_add_epi64(_mm256_and_si256(n, low32), n_odd);
      // Pairs of pairs in the low 64 bits of each 128-bit lane (at most 64).
      const __m256i second_bits = _mm256_bsrli_epi128(pair_bits, 8);
      const __m256i quad =
          _mm256_or_si256(_mm256_sllv_epi64(pair, second_bits), _mm256_bsrli_epi128(pair, 8));
      const __m256i quad_bits = _mm256_add_epi64(pair_bits, second_bits);
      // Each left-aligned (a shift by 64 gives 0), then the two as one code
      // of up to 128 bits: hi = a | (b >> na), lo = b << (64 - na).
      const __m256i aligned = _mm256_sllv_epi64(quad, _mm256_sub_epi64(c64, quad_bits));
      const __m128i a = _mm256_castsi256_si128(aligned), b = _mm256_extracti128_si256(aligned, 1);
      const __m128i na = _mm256_castsi256_si128(quad_bits);
      const __m128i nb = _mm256_extracti128_si256(quad_bits, 1);
      const __m128i hi = _mm_or_si128(a, _mm_srlv_epi64(b, na));
      const __m128i lo = _mm_sllv_epi64(b, _mm_sub_epi64(_mm256_castsi256_si128(c64), na));
      sink.put(static_cast<uint64_t>(_mm_cvtsi128_si64(hi)),
               static_cast<uint64_t>(_mm_cvtsi128_si64(lo)),
               static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(na, nb))));
    }
  }
  // Back to the writer's 32-bit accumulator: a complete half word is stored
  // (it is already in place in the scratch buffer), the rest stays pending.
  if (sink.n >= 32) {
    store_be32(sink.p, static_cast<uint32_t>(sink.acc >> 32));
    sink.p += 4;
    sink.acc <<= 32;
    sink.n -= 32;
  }
  const auto produced = static_cast<size_t>(sink.p - scratch);
  std::memcpy(w->write_pos, scratch, produced);
  w->write_pos += produced;
  w->acc = sink.n ? static_cast<uint32_t>(sink.acc >> (64 - sink.n)) : 0;
  w->bits_left = 32 - static_cast<int32_t>(sink.n);
}
#endif
