// SPDX-License-Identifier: BSD-2-Clause
// The SNR offset search's row steps for the vectoriser (ac3_price_row_lanes,
// ac3_bap_row_lanes): the price and the pointers of ac3_price_row_reference
// and ac3_bap_row_reference, with baptab and the price table replaced by
// arithmetic on the address, so that every step stays in byte lanes.
//
// baptab climbs by one at the addresses 1, 6, 8, 11, 13, then every four
// addresses from 15 to 43, and at 47 and 55. So for addresses 0 .. 63
//   bap(a) = [a > 0] + [a > 5] + [a > 7] + [a > 10] + [a > 12]
//          + max(min((a + 9) >> 2, 13) - 5, 0) + [a > 46] + [a > 54],
// and the bits of a mantissa sent alone (bap 3 and bap 5 up) are
//   bits(a) = [a > 7] min((a + 5) >> 2, 12) + 2 [a > 46] + 2 [a > 54]
// except at the bap 4 addresses 11 and 12, where the formula gives 4 and the
// mantissa is grouped instead: the price takes 4 off per bap 4 mantissa.
// The price sums its terms in byte lanes over the row's groups of 16 bins
// (at most 16 of them; no term passes 12 in one group, so no lane passes
// 255) and adds the lanes up at the end.
#include <algorithm>
#include <cstring>

#include "bitalloc/bit_alloc.h"
#include "bitalloc/tables.h"
#include "common/bap.h"

namespace {

// The steps on bytes: the compares signed (the addresses are below 64), so
// that the compiler can use the signed byte compare that every vector unit
// has, and the shifts on byte values.
constexpr uint8_t above(uint8_t a, int8_t k) { return static_cast<int8_t>(a) > k; }
constexpr uint8_t quarter(uint8_t a, uint8_t add) {
  return static_cast<uint8_t>(static_cast<uint8_t>(a + add) >> 2);
}

constexpr uint8_t bap_of(uint8_t a) {
  const auto steps = static_cast<uint8_t>(above(a, 0) + above(a, 5) + above(a, 7) + above(a, 10) +
                                          above(a, 12) + above(a, 46) + above(a, 54));
  const uint8_t climb = std::min(quarter(a, 9), uint8_t{13});
  return static_cast<uint8_t>(steps + climb - std::min(climb, uint8_t{5}));
}

// The terms the price sums per address: the bits [a > 7] min((a + 5) >> 2,
// 12), the steps [a > 46] + [a > 54] (2 bits each), and whether the
// mantissa is of bap 1, 2 or 4.
constexpr uint8_t low_bits(uint8_t a) {
  return static_cast<uint8_t>(std::min(quarter(a, 5), uint8_t{12}) & -above(a, 7));
}
constexpr uint8_t top_steps(uint8_t a) { return static_cast<uint8_t>(above(a, 46) + above(a, 54)); }
constexpr uint8_t is_bap1(uint8_t a) { return static_cast<uint8_t>(above(a, 0) - above(a, 5)); }
constexpr uint8_t is_bap2(uint8_t a) { return static_cast<uint8_t>(above(a, 5) - above(a, 7)); }
constexpr uint8_t is_bap4(uint8_t a) { return static_cast<uint8_t>(above(a, 10) - above(a, 12)); }

constexpr bool formulas_match() {
  for (int32_t i = 0; i < 64; ++i) {
    const auto a = static_cast<uint8_t>(i);
    const int32_t b = baptab[a];
    const ac3_bap_quantiser &q = ac3_bap_quantisers[b];
    if (bap_of(a) != b) return false;
    if (is_bap1(a) != (b == 1) || is_bap2(a) != (b == 2) || is_bap4(a) != (b == 4)) return false;
    const int32_t bits = q.group <= 1 ? q.bits : 0;
    if (low_bits(a) + 2 * top_steps(a) - 4 * is_bap4(a) != bits) return false;
  }
  return true;
}
static_assert(formulas_match());

// The offsets as the byte constants of address().
struct Offsets {
  uint8_t two_c;
  int8_t f;
};

// The address of bin i at the offsets: the band's level L = 2c + [f > g] +
// [f > g + 8], then min(max(base - max(level - L, 0), 0), 63), the
// differences saturating.
inline uint8_t address(const ac3_row_levels *__restrict row, int32_t i, Offsets o) {
  const uint8_t g = row->cls[i];
  const auto level = static_cast<uint8_t>(o.two_c + (o.f > static_cast<int8_t>(g)) +
                                          (o.f > static_cast<int8_t>(g + 8)));
  const uint8_t q = row->level[i], base = row->base[i];
  const auto drop = static_cast<uint8_t>(q - std::min(q, level));
  const auto a = static_cast<uint8_t>(base - std::min(base, drop));
  return std::min(a, uint8_t{63});
}

// The lanes of the price: 16 bins at a time, at most 16 groups of them.
constexpr int32_t kLanes = 16;

// The byte lanes of v added in pairs: four 16-bit fields of the sums of four
// lanes each (whatever the host's byte order, every lane lands in one
// field), below 2^10 for lanes below 256.
inline uint64_t pair_sums(const uint8_t *v) {
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFu;
  uint64_t lo, hi;
  std::memcpy(&lo, v, 8);
  std::memcpy(&hi, v + 8, 8);
  return (lo & kLow) + ((lo >> 8) & kLow) + (hi & kLow) + ((hi >> 8) & kLow);
}
// The sum of the four 16-bit fields of s (below 2^16).
inline uint64_t field_sum(uint64_t s) { return (s * 0x0001000100010001u) >> 48; }

}  // namespace

uint64_t ac3_price_row_lanes(const ac3_row_levels *row, int32_t end, int32_t csnroffst,
                             int32_t fsnroffst) {
  const Offsets o{static_cast<uint8_t>(2 * csnroffst), static_cast<int8_t>(fsnroffst)};
  const int32_t span = ac3_row_levels_span(end);
  // The addresses first: in the same loop as the sums, the compiler splits
  // it by the ranges the compares imply and vectorises neither.
  alignas(32) uint8_t addresses[kBins];
  for (int32_t i = 0; i < span; i += 32)
    for (int32_t j = 0; j < 32; ++j) addresses[i + j] = address(row, i + j, o);
  // The terms per lane; the lanes are added up in 16-bit fields.
  alignas(16) uint8_t bits[kLanes] = {}, bap1[kLanes] = {}, bap2[kLanes] = {}, bap4[kLanes] = {},
                      top[kLanes] = {};
  for (int32_t i = 0; i < span; i += kLanes) {
    for (int32_t j = 0; j < kLanes; ++j) {
      const uint8_t a = addresses[i + j];
      bits[j] = static_cast<uint8_t>(bits[j] + low_bits(a));
      top[j] = static_cast<uint8_t>(top[j] + top_steps(a));
      bap1[j] = static_cast<uint8_t>(bap1[j] + is_bap1(a));
      bap2[j] = static_cast<uint8_t>(bap2[j] + is_bap2(a));
      bap4[j] = static_cast<uint8_t>(bap4[j] + is_bap4(a));
    }
  }
  const uint64_t n1 = field_sum(pair_sums(bap1)), n2 = field_sum(pair_sums(bap2));
  const uint64_t n4 = field_sum(pair_sums(bap4));
  const uint64_t sent = field_sum(pair_sums(bits) + 2 * pair_sums(top)) - 4 * n4;
  return sent + n1 * kPriceBap1 + n2 * kPriceBap2 + n4 * kPriceBap4;
}

void ac3_bap_row_lanes(const ac3_row_levels *row, int32_t end, int32_t csnroffst, int32_t fsnroffst,
                       uint8_t *bap) {
  const Offsets o{static_cast<uint8_t>(2 * csnroffst), static_cast<int8_t>(fsnroffst)};
  // Whole groups of 32 up to the row's span, then the first end of them.
  alignas(32) uint8_t all[kBins];
  const int32_t span = ac3_row_levels_span(end);
  for (int32_t i = 0; i < span; i += 32)
    for (int32_t j = 0; j < 32; ++j) all[i + j] = bap_of(address(row, i + j, o));
  std::memcpy(bap, all, static_cast<size_t>(end));
}
