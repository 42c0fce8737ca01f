// SPDX-License-Identifier: BSD-2-Clause
// The mantissa quantiser for the vectoriser (ac3_quantise_block_lanes): the
// codes of ac3_quantise_block_reference, in loops of a fixed number of bins
// without a branch per bin.
//
// Every chunk of 16 bins of a row that holds a bap other than 0 (the others
// get zeros) is quantised, 16 bins at a time, by one formula for both
// kinds of quantiser, in float lanes (x86's baseline has no per-lane shift;
// with a float scale of the right power of two the compiler needs none):
//
// - symmetric (bap 1 .. 5, levels L): t = min(((x L >> 24) + 1) >> 1, h)
//   with x = |c| 2^s and h = (L - 1) / 2 is sign(c) min(floor(|y| + 1/2),
//   h) for y = c L 2^(s - 25) (for s < 0 both are 0, as |c| L < 2^21);
// - asymmetric (bap 6 .. 15, b bits): the clamp of ((c 2^(s + b - 24)) + 1)
//   >> 1 is the clamp of floor(y + 1/2) for y = c 2^(s + b - 25), whether
//   the scaling shifts left or right (floor((floor(c / 2^j) + 1) / 2) is
//   floor((c + 2^j) / 2^(j + 1))).
//
// With |c| below 2^17 and |c| 2^s below 2^27 (what the analysis and the
// exponent stage make: the quantiser's 32-bit products do not overflow),
// y and y +- 1/2 are exact in float wherever the floor can depend on it
// (at most 24 significant bits; where more would be needed, |y| is below
// 2^-3 and both sides give 0). The scale is formed as the bits of a float:
// its exponent from s and the bap, its mantissa the levels of a symmetric
// bap.
//
// The scale and the limit L of the code (h, or 2^(b - 1)) come from the bap
// in byte lanes, as the upper halves of floats in 16-bit lanes; the float
// steps, the limits included, run in 32-bit lanes, which end with the value
// to write: v + h for a symmetric code v (-h .. h), and for an asymmetric
// one (-L .. L - 1) v + L with bit b - 1 flipped, its low b bits. Each value
// is narrowed to 16 bits once.
// The grouped baps 1, 2 and 4 keep their symmetric code with width 0, and
// their positions go to a list per bap in stream order (a table gives the
// positions of the set bits of each group of eight); the groups are then
// formed from consecutive list members, the whole code going to the first.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "bitstream/mantissa.h"
#include "bitstream/mantissa_groups.h"
#include "bitstream/set_bits.h"
#include "common/bap.h"

namespace {

static_assert(std::numeric_limits<float>::is_iec559, "the quantiser builds IEEE floats");

// Rows are worked on in whole chunks of 16 bins.
constexpr int32_t kChunk = 16;
// The bin numbers of a chunk, for comparisons in byte lanes.
alignas(16) constexpr int8_t kLane[kChunk] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// bap 1 .. 5 with levels 3, 5, 7, 11, 15: h = 1, 2, 3, 5, 7; levels = 1.m *
// 2^e with e = 1 + [b >= 2] + [b >= 4] and the upper 7 bits of m: 0x40,
// 0x20, 0x60, 0x30, 0x70; h has the exponent field 126 + e and the upper
// mantissa bits 0, 0, 0x40, 0x20, 0x60. Asymmetric bap 6 .. 15 have b = bap
// - 1 bits, 14 for bap 14 and 16 for bap 15.
void chunk_constants(const uint8_t *__restrict bap, const uint8_t *__restrict exp, int32_t add,
                     uint16_t *__restrict scale, uint16_t *__restrict limit,
                     uint8_t *__restrict width, uint8_t *__restrict grouped) {
  const auto base = static_cast<uint8_t>(add + 102);
  for (int32_t i = 0; i < kChunk; ++i) {
    // In signed byte lanes (bap is at most 15), where every comparison is
    // one instruction. Conditions as masks of all ones (not as choices,
    // which the compiler would turn into branches or a table).
    const auto b = static_cast<int8_t>(bap[i]);
    const auto mask = [](bool c) { return static_cast<int8_t>(-static_cast<int32_t>(c)); };
    const auto is = [b, mask](int32_t v) { return mask(b == v); };
    const int8_t asym = mask(b > 5), sym = static_cast<int8_t>(mask(b > 0) & ~asym);
    // The exponent of the levels (symmetric) or the code bits (asymmetric).
    const int8_t octave = static_cast<int8_t>(1 - mask(b > 1) - mask(b > 3));
    const int8_t nbits = static_cast<int8_t>(b - 1 - mask(b > 13) - mask(b > 14));
    const auto e = static_cast<uint8_t>((octave & sym) | (nbits & asym));
    const auto nonzero = static_cast<uint8_t>(sym | asym);
    const auto scale_e = static_cast<uint8_t>((exp[i] + base + e) & nonzero);
    const auto scale_m = static_cast<uint8_t>((is(1) & 0x40) | (is(2) & 0x20) | (is(3) & 0x60) |
                                              (is(4) & 0x30) | (is(5) & 0x70));
    const auto limit_e = static_cast<uint8_t>((e + 126) & nonzero);
    const auto limit_m = static_cast<uint8_t>((is(3) & 0x40) | (is(4) & 0x20) | (is(5) & 0x60));
    width[i] = static_cast<uint8_t>((is(3) & 3) | (is(5) & 4) | (nbits & asym));
    grouped[i] = static_cast<uint8_t>(b & (is(1) | is(2) | is(4)));
    // Then in 16-bit lanes.
    scale[i] = static_cast<uint16_t>((scale_e << 7) | scale_m);
    limit[i] = static_cast<uint16_t>((limit_e << 7) | limit_m);
  }
}

// The codes of a chunk, in 32 bits.
void chunk_codes(const int32_t *__restrict coef, const uint16_t *__restrict scale_hi,
                 const uint16_t *__restrict limit_hi, int32_t *__restrict wide) {
  for (int32_t i = 0; i < kChunk; ++i) {
    const float scale = std::bit_cast<float>(static_cast<uint32_t>(scale_hi[i]) << 16);
    const float limit = std::bit_cast<float>(static_cast<uint32_t>(limit_hi[i]) << 16);
    // The asymmetric quantisers are those with limits above 8.
    const uint32_t asym = limit > 8.0f ? 0xFFFFFFFFu : 0;
    const float y = static_cast<float>(coef[i]) * scale;
    // + 1/2, or - 1/2 below zero for the symmetric quantisers.
    const uint32_t sign = std::bit_cast<uint32_t>(y) & ~asym & 0x80000000u;
    const float z0 = y + std::bit_cast<float>(sign | 0x3F000000u);
    // Limited to -h .. h, or -2^(b - 1) .. 2^(b - 1) - 1.
    const float top = limit - std::bit_cast<float>(asym & 0x3F800000u);
    const float z1 = z0 > -limit ? z0 : -limit;
    const float z = z1 < top ? z1 : top;
    // Truncation, and the floor for the asymmetric quantisers.
    const int32_t t = static_cast<int32_t>(z);
    const int32_t below = static_cast<float>(t) > z ? -1 : 0;
    const int32_t v = t + (below & static_cast<int32_t>(asym));
    // v + h for the symmetric quantisers; v + L (0 .. 2L - 1) with bit b - 1
    // flipped, the low b bits of v, for the asymmetric ones.
    const int32_t l = static_cast<int32_t>(limit);
    wide[i] = (v + l) ^ (l & static_cast<int32_t>(asym));
  }
}

// The positions of the bins of bap 1, 2 and 4 in stream order, one list per
// bap, each with room for the 8 entries stored at a time past its end.
struct GroupLists {
  uint16_t at[3][kMaxChannels * kBins + 8];
};

// Appends the positions base + i of the eight bins whose flag byte has bit
// `bit` set: all eight table entries are stored, four 16-bit lanes to a
// 64-bit word (no lane carries into the next: positions stay below 2^11),
// and the list grows by their number.
inline void list_eight(uint64_t flags, int32_t bit, uint64_t base4, uint16_t *__restrict list,
                       int32_t &count) {
  // Bit `bit` of each byte to bit i of one byte.
  const uint32_t m = ac3_gather_byte_bits((flags >> bit) & 0x0101010101010101u);
  uint64_t at[2];
  std::memcpy(at, ac3_set_bit_table.at[m], sizeof at);
  at[0] += base4;
  at[1] += base4;
  std::memcpy(list + count, at, sizeof at);
  count += ac3_set_bit_table.count[m];
}

}  // namespace

void ac3_quantise_block_lanes(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value) {
  GroupLists lists;
  // The lengths of the lists, apart from them so that they stay in registers.
  int32_t n1 = 0, n2 = 0, n4 = 0;
  for (int32_t ch = 0; ch < in.channels; ++ch) {
    const int32_t end = in.endmant[ch];
    const int32_t add = 1 - in.norm_shift[ch];
    // The row span in whole chunks (at most the row).
    const int32_t span = (ac3_mantissa_row_span(end) + kChunk - 1) & ~(kChunk - 1);
    const int32_t p = ch * kBins;
    // The baps with bap 0 from end on: the whole row copied (a copy of a
    // fixed size is a few vector moves), then the chunk of end cleared from
    // end on (the bins after it are past the span).
    alignas(16) uint8_t bap[kBins];
    std::memcpy(bap, in.bap[ch], sizeof bap);
    if (end < span) {
      const int32_t k = end & ~(kChunk - 1);
      const auto inside = static_cast<int8_t>(end - k);
      for (int32_t i = 0; i < kChunk; ++i)
        bap[k + i] = static_cast<uint8_t>(bap[k + i] & -static_cast<int32_t>(kLane[i] < inside));
    }
    // The chunks that hold a bap other than 0 (a quarter of the chunks of a
    // typical frame hold none: their codes are all zero).
    int32_t chunks[kBins / kChunk];
    int32_t count = 0;
    for (int32_t k = 0; k < span; k += kChunk) {
      uint64_t any[2];
      std::memcpy(any, bap + k, sizeof any);
      if ((any[0] | any[1]) != 0) {
        chunks[count++] = k;
      } else {
        std::memset(width + p + k, 0, kChunk);
        std::memset(value + p + k, 0, kChunk * sizeof value[0]);
      }
    }
    alignas(16) uint16_t scale[kBins], limit[kBins];
    alignas(16) uint8_t grouped[kBins];
    for (int32_t c = 0; c < count; ++c) {
      const int32_t k = chunks[c];
      chunk_constants(bap + k, in.exp[ch] + k, add, scale + k, limit + k, width + p + k,
                      grouped + k);
    }
    // The values in 32 bits first: narrowed in the same loop, the compiler
    // would narrow each operand of the last steps instead.
    alignas(16) int32_t wide[kBins];
    for (int32_t c = 0; c < count; ++c) {
      const int32_t k = chunks[c];
      chunk_codes(in.coef[ch] + k, scale + k, limit + k, wide + k);
    }
    for (int32_t c = 0; c < count; ++c) {
      const int32_t k = chunks[c];
      for (int32_t i = 0; i < kChunk; ++i) value[p + k + i] = static_cast<uint16_t>(wide[k + i]);
    }
    for (int32_t c = 0; c < count; ++c) {
      const int32_t k = chunks[c];
      // Flag byte i in bits 8i .. 8i + 7, whatever the host's byte order
      // (one load on a little-endian host).
      const uint64_t low = ac3_load_le64(grouped + k), high = ac3_load_le64(grouped + k + 8);
      const uint64_t base4 = static_cast<uint64_t>(p + k) * 0x0001000100010001u;
      const uint64_t base4_high = base4 + 8 * 0x0001000100010001u;
      list_eight(low, 0, base4, lists.at[0], n1);
      list_eight(low, 1, base4, lists.at[1], n2);
      list_eight(low, 2, base4, lists.at[2], n4);
      list_eight(high, 0, base4_high, lists.at[0], n1);
      list_eight(high, 1, base4_high, lists.at[1], n2);
      list_eight(high, 2, base4_high, lists.at[2], n4);
    }
  }
  ac3_combine_groups<1>(lists.at[0], n1, width, value);
  ac3_combine_groups<2>(lists.at[1], n2, width, value);
  ac3_combine_groups<4>(lists.at[2], n4, width, value);
}
