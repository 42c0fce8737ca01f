// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 forms of the SNR offset search's row steps compute the price and
// the pointers of a row at one pair of offsets, 32 bins at a time in bytes.
//
// Saturating byte arithmetic forms the address of a bin. pshufb then looks
// it up in two tables of 16 entries: one indexed by the address itself up to
// 14 (index min(a, 15), entry 15 empty), the other from 15 on by the address
// in steps of four ((max(a, 11) - 11) >> 2, entry 0 empty), which is where
// baptab changes. The prices are summed in byte lanes (at most 8 groups of
// 32 bins of at most 16 bits) and packed into the four 16-bit fields at the
// end.
#include "simd.h"

#if AC3KRN_SIMD_AVX2
#include <immintrin.h>

#include <cstring>

#include "bitalloc/bit_alloc.h"
#include "bitalloc/tables.h"
#include "common/bap.h"
#include "x86/bitalloc.h"
#include "x86/target.h"

namespace {

// What a table holds for an address.
enum class Entry { kBap, kSentBits, kGroup };

constexpr int32_t entry_of(int32_t a, Entry what) {
  const int32_t b = baptab[a];
  const ac3_bap_quantiser &q = ac3_bap_quantisers[b];
  switch (what) {
    case Entry::kBap:
      return b;
    case Entry::kSentBits:
      return q.group <= 1 ? q.bits : 0;
    default:  // the bap of a grouped mantissa as a bit: 1, 2 or 4
      return q.group > 1 ? b : 0;
  }
}
constexpr int32_t low_index(int32_t a) { return a < 15 ? a : 15; }
constexpr int32_t high_index(int32_t a) { return ((a > 11 ? a : 11) - 11) >> 2; }

// The two tables of one entry kind, each repeated for both 128-bit halves;
// ok is false if two addresses of one high index disagree.
struct alignas(32) SplitTable {
  uint8_t low[32];
  uint8_t high[32];
  bool ok;
};
constexpr SplitTable make_split_table(Entry what) {
  SplitTable t{};
  t.ok = true;
  bool set[16] = {};
  for (int32_t a = 0; a < 64; ++a) {
    const auto v = static_cast<uint8_t>(entry_of(a, what));
    if (a < 15) {
      t.low[a] = t.low[a + 16] = v;
      continue;
    }
    const int32_t h = high_index(a);
    if (set[h] && t.high[h] != v) t.ok = false;
    set[h] = true;
    t.high[h] = t.high[h + 16] = v;
  }
  // Addresses above 14 find 0 in the low table, those below 15 0 in the high one.
  if (t.low[15] != 0 || t.high[0] != 0) t.ok = false;
  return t;
}
struct alignas(32) Tables {
  SplitTable bap = make_split_table(Entry::kBap);
  SplitTable bits = make_split_table(Entry::kSentBits);
  SplitTable group = make_split_table(Entry::kGroup);
};
constexpr Tables kTables{};
static_assert(kTables.bap.ok && kTables.bits.ok && kTables.group.ok);
static_assert(entry_of(63, Entry::kBap) == 15 && high_index(63) < 16);

AC3_TARGET_AVX2 inline __m256i load32(const uint8_t *p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
}

// The offsets as the byte constants of address().
struct Offsets {
  __m256i two_c, f, f_minus_8;
};
AC3_TARGET_AVX2 inline Offsets offsets(int32_t c, int32_t f) {
  return {_mm256_set1_epi8(static_cast<char>(2 * c)), _mm256_set1_epi8(static_cast<char>(f)),
          _mm256_set1_epi8(static_cast<char>(f - 8))};
}

// The addresses of the 32 bins from i: the level L = 2c + [f > g] + [f > g
// + 8] (signed byte compares: f is 0 .. 15, g 0 .. 7), then
// min(max(base - max(level - L, 0), 0), 63).
AC3_TARGET_AVX2 inline __m256i address(const ac3_row_levels *row, int32_t i, const Offsets &o) {
  const __m256i g = load32(row->cls + i);
  const __m256i level = _mm256_sub_epi8(_mm256_sub_epi8(o.two_c, _mm256_cmpgt_epi8(o.f, g)),
                                        _mm256_cmpgt_epi8(o.f_minus_8, g));
  const __m256i drop = _mm256_subs_epu8(load32(row->level + i), level);
  return _mm256_min_epu8(_mm256_subs_epu8(load32(row->base + i), drop), _mm256_set1_epi8(63));
}

// A table lookup of 32 addresses.
AC3_TARGET_AVX2 inline __m256i lookup(const SplitTable &t, __m256i low, __m256i high) {
  return _mm256_or_si256(_mm256_shuffle_epi8(load32(t.low), low),
                         _mm256_shuffle_epi8(load32(t.high), high));
}
AC3_TARGET_AVX2 inline __m256i low_indices(__m256i a) {
  return _mm256_min_epu8(a, _mm256_set1_epi8(15));
}
AC3_TARGET_AVX2 inline __m256i high_indices(__m256i a) {
  return _mm256_and_si256(_mm256_srli_epi16(_mm256_subs_epu8(a, _mm256_set1_epi8(11)), 2),
                          _mm256_set1_epi8(0x3F));
}

}  // namespace

AC3_TARGET_AVX2 uint64_t ac3_price_row_avx2(const ac3_row_levels *row, int32_t end,
                                            int32_t csnroffst, int32_t fsnroffst) {
  const Offsets o = offsets(csnroffst, fsnroffst);
  const int32_t span = ac3_row_levels_span(end);
  __m256i bits = _mm256_setzero_si256(), n1 = bits, n2 = bits, n4 = bits;
  for (int32_t i = 0; i < span; i += 32) {
    const __m256i a = address(row, i, o);
    const __m256i low = low_indices(a);
    bits = _mm256_add_epi8(bits, lookup(kTables.bits, low, high_indices(a)));
    // Grouped mantissas have addresses below 15.
    const __m256i group = _mm256_shuffle_epi8(load32(kTables.group.low), low);
    n1 = _mm256_add_epi8(n1, _mm256_and_si256(group, _mm256_set1_epi8(1)));
    n2 = _mm256_add_epi8(n2, _mm256_and_si256(group, _mm256_set1_epi8(2)));
    n4 = _mm256_add_epi8(n4, _mm256_and_si256(group, _mm256_set1_epi8(4)));
  }
  // Byte sums per 64-bit lane (below 2^11 each), n2 and n4 counted twice and
  // four times over, into the fields of the price, then the four lanes.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i packed =
      _mm256_or_si256(_mm256_or_si256(_mm256_sad_epu8(bits, zero),
                                      _mm256_slli_epi64(_mm256_sad_epu8(n1, zero), 16)),
                      _mm256_or_si256(_mm256_slli_epi64(_mm256_sad_epu8(n2, zero), 31),
                                      _mm256_slli_epi64(_mm256_sad_epu8(n4, zero), 46)));
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
  return static_cast<uint64_t>(
      _mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
}

AC3_TARGET_AVX2 void ac3_bap_row_avx2(const ac3_row_levels *row, int32_t end, int32_t csnroffst,
                                      int32_t fsnroffst, uint8_t *bap) {
  const Offsets o = offsets(csnroffst, fsnroffst);
  int32_t i = 0;
  for (; i + 32 <= end; i += 32) {
    const __m256i a = address(row, i, o);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(bap + i),
                        lookup(kTables.bap, low_indices(a), high_indices(a)));
  }
  if (i < end) {
    const __m256i a = address(row, i, o);
    alignas(32) uint8_t last[32];
    _mm256_store_si256(reinterpret_cast<__m256i *>(last),
                       lookup(kTables.bap, low_indices(a), high_indices(a)));
    std::memcpy(bap + i, last, static_cast<size_t>(end - i));
  }
}
#endif
