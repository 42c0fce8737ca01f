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
// The price sums its terms in byte lanes over the row's groups of 32 bins
// (at most 8 of them, 16 bits each: below 256) and adds the lanes up at the
// end.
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

// The bits of a mantissa at address a as the price sums them: bits(a), and
// 4 at the bap 4 addresses.
constexpr uint8_t summed_bits(uint8_t a) {
  const uint8_t climb = std::min(quarter(a, 5), uint8_t{12});
  return static_cast<uint8_t>((climb & -above(a, 7)) + 2 * above(a, 46) + 2 * above(a, 54));
}

constexpr bool formulas_match() {
  for (int32_t a = 0; a < 64; ++a) {
    const int32_t b = baptab[a];
    const ac3_bap_quantiser &q = ac3_bap_quantisers[b];
    if (bap_of(static_cast<uint8_t>(a)) != b) return false;
    const int32_t bits = q.group <= 1 ? q.bits : b == 4 ? 4 : 0;
    if (summed_bits(static_cast<uint8_t>(a)) != bits) return false;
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

// The sum of the byte lanes of v.
inline uint32_t lane_sum(const uint8_t *v) {
  uint32_t s = 0;
  for (int32_t j = 0; j < kLanes; ++j) s += v[j];
  return s;
}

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
  // Per lane: the bits [a > 7] min((a + 5) >> 2, 12) (at most 12 per group:
  // below 256), and the addresses above 0, 5, 7, 10, 12, 46 and 54.
  alignas(16) uint8_t bits[kLanes] = {}, above0[kLanes] = {}, above5[kLanes] = {},
                      above7[kLanes] = {}, above10[kLanes] = {}, above12[kLanes] = {},
                      above46[kLanes] = {}, above54[kLanes] = {};
  for (int32_t i = 0; i < span; i += kLanes) {
    for (int32_t j = 0; j < kLanes; ++j) {
      const uint8_t a = addresses[i + j];
      const uint8_t climb = std::min(quarter(a, 5), uint8_t{12});
      bits[j] = static_cast<uint8_t>(bits[j] + (climb & -above(a, 7)));
      above0[j] = static_cast<uint8_t>(above0[j] + above(a, 0));
      above5[j] = static_cast<uint8_t>(above5[j] + above(a, 5));
      above7[j] = static_cast<uint8_t>(above7[j] + above(a, 7));
      above10[j] = static_cast<uint8_t>(above10[j] + above(a, 10));
      above12[j] = static_cast<uint8_t>(above12[j] + above(a, 12));
      above46[j] = static_cast<uint8_t>(above46[j] + above(a, 46));
      above54[j] = static_cast<uint8_t>(above54[j] + above(a, 54));
    }
  }
  const uint32_t n0 = lane_sum(above0), n5 = lane_sum(above5), n7 = lane_sum(above7);
  const uint32_t n10 = lane_sum(above10), n12 = lane_sum(above12);
  const uint64_t n1 = n0 - n5, n2 = n5 - n7, n4 = n10 - n12;
  const uint64_t sent = lane_sum(bits) + 2 * (lane_sum(above46) + lane_sum(above54)) - 4 * n4;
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
