// SPDX-License-Identifier: BSD-2-Clause
// Mantissa quantisers and the block writer: codes at the decision points and
// at saturation, the exponent scaling, the grouping of bap 1, 2 and 4 codes
// in channel and coefficient order, and that the bits written are the bits
// the SNR search prices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitalloc/snr_search.h"
#include "bitstream/bit_writer.h"
#include "bitstream/mantissa.h"
#include "cpu_levels.h"
#include "stream_bits.h"

namespace {

constexpr int32_t kHalf = 1 << 23;  // mantissa 0.5 at shift 0
constexpr int32_t kOne = 1 << 24;   // mantissa 1.0 at shift 0
constexpr int32_t k09 = 15099494;   // mantissa 0.9 at shift 0

// ----------------------------------------------------------- quantisers

struct SymmetricCase {
  int32_t coef, shift;
  int32_t code[5];  // for 3, 5, 7, 11 and 15 levels
};

const SymmetricCase kSymmetric[] = {
    {0, 0, {1, 2, 3, 5, 7}},
    {kHalf, 0, {2, 3, 5, 8, 11}},
    {-kHalf, 0, {0, 1, 1, 2, 3}},
    {kOne - 1, 0, {2, 4, 6, 10, 14}},
    {-(kOne - 1), 0, {0, 0, 0, 0, 0}},
    // Either side of 1/3, the 3-level decision point.
    {5592405, 0, {1, 3, 4, 7, 9}},
    {5592406, 0, {2, 3, 4, 7, 10}},
    // Magnitudes of one and more (reached only through a clamped exponent)
    // saturate at the outermost codes.
    {kOne, 0, {2, 4, 6, 10, 14}},
    {-kOne, 0, {0, 0, 0, 0, 0}},
    {1 << 25, 0, {2, 4, 6, 10, 14}},
    {-(1 << 25), 0, {0, 0, 0, 0, 0}},
    // The shift scales: up for s > 0, down (arithmetic) for s < 0.
    {1 << 20, 3, {2, 3, 5, 8, 11}},
    {kOne - 1, -1, {2, 3, 5, 8, 11}},
    {-(kOne - 1), -2, {1, 1, 2, 4, 5}},
};

TEST(QuantizeSymmetric, CodesAtDecisionPointsScaleAndSaturation) {
  const int32_t levels[5] = {3, 5, 7, 11, 15};
  for (const SymmetricCase &c : kSymmetric)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(ac3_quantize_symmetric(c.coef, levels[i], c.shift), c.code[i])
          << "coef " << c.coef << " shift " << c.shift << " levels " << levels[i];
}

struct AsymmetricCase {
  int32_t coef, shift, bits, code;
};

const AsymmetricCase kAsymmetric[] = {
    {0, 0, 16, 0},
    {0, 0, 5, 0},
    {kOne - 1, 0, 16, 32767},  // 32768 clamped
    {kOne - 1, 0, 5, 15},
    {-kHalf, 0, 16, 49152},
    {-kHalf, 0, 5, 24},
    {kHalf, 0, 12, 1024},
    // Rounding is (x + 1) >> 1 on the floored value.
    {3 << 8, 0, 16, 2},
    {-(3 << 8), 0, 16, 0xFFFF},
    {-(1 << 8), 0, 16, 0},
    // Saturation at both ends.
    {kOne, 0, 16, 32767},
    {kOne, 0, 5, 15},
    {-kOne, 0, 16, 0x8000},
    {-(1 << 25), 0, 16, 0x8000},
    {-(1 << 25), 0, 5, 16},
    {1 << 25, 0, 5, 15},
    // Shifts: s + bits - 24 below zero scales down, at or above zero up.
    {kOne - 1, -1, 16, 16384},
    {1 << 14, 9, 16, 16384},
    {-(1 << 14), 9, 16, 49152},
};

TEST(QuantizeAsymmetric, CodesRoundingScaleAndSaturation) {
  for (const AsymmetricCase &c : kAsymmetric)
    EXPECT_EQ(ac3_quantize_asymmetric(c.coef, c.shift, c.bits), c.code)
        << "coef " << c.coef << " shift " << c.shift << " bits " << c.bits;
}

// ----------------------------------------------------------- block writer

// One block of up to six channels: every coded exponent 0 and norm_shift 1,
// so the quantiser shift exp - norm_shift + 1 is 0 unless a case sets it.
struct Block {
  int32_t channels;
  int32_t endmant[6]{};
  uint8_t exp[6][256]{};
  uint8_t bap[6][256]{};
  int32_t coef[6][256]{};
  int8_t norm[6] = {1, 1, 1, 1, 1, 1};
  uint8_t out[4096]{};

  explicit Block(std::vector<int32_t> ends) : channels(int32_t(ends.size())) {
    for (size_t ch = 0; ch < ends.size(); ++ch) endmant[ch] = ends[ch];
  }
  void set(int ch, int k, int b, int32_t c) {
    bap[ch][k] = uint8_t(b);
    coef[ch][k] = c;
  }
  // Writes the block's mantissas with the forms of a CPU level and returns
  // the number of bits.
  int64_t write(uint32_t cpu_flags) {
    const ac3_dsp dsp = cpu_levels::dsp(cpu_flags);
    ac3_bit_writer w;
    ac3_bw_start(&w, out, sizeof out);
    ac3_write_block_mantissas(dsp.mantissa, &w, {coef, exp, bap, norm, channels, endmant});
    const int64_t bits = ac3_bw_bits(&w);
    ac3_bw_flush(&w);
    return bits;
  }
  // What the SNR search charges for the same bap values.
  int32_t priced() {
    ac3_group_counts groups{0, 0, 0};
    int32_t bits = 0;
    for (int ch = 0; ch < channels; ++ch) bits += ac3_mantissa_cost(&groups, bap[ch], endmant[ch]);
    return bits;
  }
};

struct Entry {
  int ch, k, bap;
  int32_t coef;
};
struct Field {
  int width;
  uint32_t value;
};
struct WriteCase {
  const char *name;
  std::vector<int32_t> endmant;
  std::vector<Entry> entries;  // every other entry has bap 0
  std::vector<Field> written;
};

// Codes by coefficient at shift 0: bap 1 (3 levels) -0.5 -> 0, 0 -> 1,
// +0.5 -> 2; bap 2 (5 levels) 0.9 -> 4, -0.9 -> 0; bap 4 (11 levels) 0.9 -> 10;
// bap 3 (7 levels) 0 -> 3, 0.5 -> 5; bap 5 (15 levels) 0.5 -> 11.
const WriteCase kWriteCases[] = {
    {"ThreeBap1CodesInOneGroup",
     {3},
     {{0, 0, 1, kHalf}, {0, 1, 1, -kHalf}, {0, 2, 1, 0}},
     {{5, 19}}},
    {"ThreeBap2CodesInOneGroup", {3}, {{0, 0, 2, k09}, {0, 1, 2, k09}, {0, 2, 2, k09}}, {{7, 124}}},
    {"TwoBap4CodesInOneGroup", {2}, {{0, 0, 4, k09}, {0, 1, 4, k09}}, {{7, 120}}},
    {"LoneBap1AtTheEndCountsMissingAsZero", {1}, {{0, 0, 1, kHalf}}, {{5, 18}}},
    {"TwoBap1AtTheEnd", {2}, {{0, 0, 1, kHalf}, {0, 1, 1, kHalf}}, {{5, 24}}},
    {"LoneBap2AtTheEnd", {1}, {{0, 0, 2, k09}}, {{7, 100}}},
    {"LoneBap4AtTheEnd", {1}, {{0, 0, 4, k09}}, {{7, 110}}},
    {"GroupSpansTheChannelBoundary",
     {3, 2},
     {{0, 0, 3, 0}, {0, 1, 1, kHalf}, {0, 2, 1, 0}, {1, 0, 1, -kHalf}, {1, 1, 3, kHalf}},
     {{3, 3}, {5, 9 * 2 + 3 * 1 + 0}, {3, 5}}},
    {"GroupsOfDifferentBapsInterleave",
     {8},
     {{0, 0, 1, kHalf},
      {0, 1, 2, k09},
      {0, 2, 1, 0},
      {0, 3, 4, k09},
      {0, 4, 1, -kHalf},
      {0, 5, 2, -k09},
      {0, 6, 4, 0},
      {0, 7, 2, 0}},
     {{5, 9 * 2 + 3 * 1 + 0}, {7, 25 * 4 + 5 * 0 + 2}, {7, 11 * 10 + 5}}},
    {"Bap0WritesNothingAndLeavesGroupsOpen",
     {5},
     {{0, 0, 1, kHalf}, {0, 1, 0, kHalf}, {0, 2, 1, kHalf}, {0, 3, 0, -kHalf}, {0, 4, 1, kHalf}},
     {{5, 26}}},
    {"Bap3And5AreSingleCodes", {2}, {{0, 0, 3, kHalf}, {0, 1, 5, kHalf}}, {{3, 5}, {4, 11}}},
    {"AsymmetricCodesInTheirWidths",
     {10},
     {{0, 0, 6, -kHalf},
      {0, 1, 7, -kHalf},
      {0, 2, 8, -kHalf},
      {0, 3, 9, -kHalf},
      {0, 4, 10, -kHalf},
      {0, 5, 11, -kHalf},
      {0, 6, 12, -kHalf},
      {0, 7, 13, -kHalf},
      {0, 8, 14, -kHalf},
      {0, 9, 15, -kHalf}},
     {{5, 24},
      {6, 48},
      {7, 96},
      {8, 192},
      {9, 384},
      {10, 768},
      {11, 1536},
      {12, 3072},
      {14, 12288},
      {16, 49152}}},
    {"LfeRowAfterFullChannels",
     {2, 2, 2, 2, 2, 7},
     {{4, 1, 1, kHalf}, {5, 0, 1, -kHalf}, {5, 6, 3, kHalf}},
     {{5, 9 * 2 + 3 * 0}, {3, 5}}},
};

class WriteBlock : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteBlock, WritesTheExpectedFieldsAndWhatWasPriced) {
  const WriteCase &c = GetParam();
  for (const cpu_levels::Level &level : cpu_levels::all()) {
    SCOPED_TRACE(level.name);
    Block blk(c.endmant);
    for (const Entry &e : c.entries) blk.set(e.ch, e.k, e.bap, e.coef);
    const int64_t bits = blk.write(level.flags);
    int64_t expected_bits = 0;
    for (const Field &f : c.written) expected_bits += f.width;
    ASSERT_EQ(bits, expected_bits);
    EXPECT_EQ(blk.priced(), bits);
    stream_bits::BitReader r(blk.out);
    for (size_t i = 0; i < c.written.size(); ++i)
      EXPECT_EQ(r.get(c.written[i].width), c.written[i].value) << "field " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteBlock, ::testing::ValuesIn(kWriteCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The quantiser shift is coded exponent - norm_shift + 1.
TEST(WriteBlockScale, ShiftIsExponentMinusNormShiftPlusOne) {
  struct Case {
    uint8_t exp;
    int8_t norm;
    int32_t coef;  // mantissa 0.5 at that shift
  };
  const Case cases[] = {{3, 0, 1 << 19}, {0, 3, 1 << 25}, {10, -5, 1 << 7}, {0, 1, kHalf}};
  for (const Case &c : cases) {
    Block blk({2});
    blk.exp[0][0] = blk.exp[0][1] = c.exp;
    blk.norm[0] = c.norm;
    blk.set(0, 0, 5, c.coef);   // 15 levels: 0.5 -> 11
    blk.set(0, 1, 15, c.coef);  // 16 bits: 0.5 -> 16384
    ASSERT_EQ(blk.write(0), 20);
    stream_bits::BitReader r(blk.out);
    EXPECT_EQ(r.get(4), 11u) << "exp " << int(c.exp) << " norm " << int(c.norm);
    EXPECT_EQ(r.get(16), 16384u) << "exp " << int(c.exp) << " norm " << int(c.norm);
  }
}

// A group left open at the end of one block is written there; the next block
// starts new groups.
TEST(WriteBlockScale, GroupsDoNotReachIntoTheNextBlock) {
  Block blk({1});
  blk.set(0, 0, 1, kHalf);
  ASSERT_EQ(blk.write(0), 5);
  EXPECT_EQ(blk.out[0] >> 3, 18);
  blk.set(0, 0, 1, -kHalf);
  ASSERT_EQ(blk.write(0), 5);
  EXPECT_EQ(blk.out[0] >> 3, 0);
}

// Random bap values and coefficients over three channels, read back the way
// a decoder ungroups them: every code equals the quantiser's code of its own
// coefficient, and the bit count equals the price, at every CPU level.
TEST(WriteBlockScale, RandomBlockReadsBackCodeForCode) {
  for (const cpu_levels::Level &level : cpu_levels::all()) {
    SCOPED_TRACE(level.name);
    uint32_t rng = 7;
    auto next = [&rng] {
      rng = rng * 1664525u + 1013904223u;
      return rng >> 8;
    };
    static const int kLevels[6] = {0, 3, 5, 7, 11, 15};
    static const int kWidth[16] = {0, 5, 7, 3, 7, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};
    for (int trial = 0; trial < 20; ++trial) {
      Block blk({223, 101, 7});
      for (int ch = 0; ch < 3; ++ch) {
        blk.norm[ch] = int8_t(int(next() % 15) - 8);
        for (int k = 0; k < blk.endmant[ch]; ++k) {
          blk.exp[ch][k] = uint8_t(next() % 25);
          const int s = blk.exp[ch][k] - blk.norm[ch] + 1;
          // |coef| * 2^s below 2^24, as the exponent coding guarantees.
          const int64_t limit = s >= 0 ? (int64_t(1) << 24) >> std::min(s, 24) : int64_t(1) << 24;
          const int64_t mag = limit > 0 ? int64_t(next()) % limit : 0;
          const int32_t c = int32_t(s < 0 ? mag << std::min(-s, 7) : mag);
          blk.set(ch, k, int(next() % 16), next() & 1 ? c : -c);
        }
      }
      const int64_t bits = blk.write(level.flags);
      ASSERT_EQ(bits, blk.priced());

      stream_bits::BitReader r(blk.out);
      int pending[5][3];
      int left[5] = {0, 0, 0, 0, 0};
      int used[5] = {0, 0, 0, 0, 0};
      for (int ch = 0; ch < 3; ++ch)
        for (int k = 0; k < blk.endmant[ch]; ++k) {
          const int b = blk.bap[ch][k];
          if (b == 0) continue;
          const int s = blk.exp[ch][k] - blk.norm[ch] + 1;
          int got;
          if (b == 1 || b == 2 || b == 4) {
            if (left[b] == 0) {
              const int v = int(r.get(kWidth[b]));
              const int L = kLevels[b];
              if (b == 4) {
                pending[b][0] = v / 11;
                pending[b][1] = v % 11;
                left[b] = 2;
              } else {
                pending[b][0] = v / (L * L);
                pending[b][1] = v / L % L;
                pending[b][2] = v % L;
                left[b] = 3;
              }
              used[b] = 0;
            }
            got = pending[b][used[b]++];
            --left[b];
          } else {
            got = int(r.get(kWidth[b]));
          }
          const int want = b <= 5 ? ac3_quantize_symmetric(blk.coef[ch][k], kLevels[b], s)
                                  : ac3_quantize_asymmetric(blk.coef[ch][k], s, kWidth[b]);
          ASSERT_EQ(got, want) << "trial " << trial << " ch " << ch << " k " << k << " bap " << b;
        }
      EXPECT_EQ(r.pos, bits);
    }
  }
}

// The appending pass against the bit writer: random widths (0 .. 16) and
// values, behind a random number of pending bits and whole words, give the
// bytes and the writer state of one ac3_bw_put per code.
TEST(AppendMantissas, MatchesOnePutPerCode) {
  uint32_t rng = 11;
  auto next = [&rng] {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
  };
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t channels = 1 + int32_t(next() % 6);
    int32_t endmant[6];
    static uint8_t width[6 * 256 + 1];
    static uint16_t value[6 * 256 + 1];
    std::memset(width, 0, sizeof width);
    std::memset(value, 0, sizeof value);
    for (int ch = 0; ch < channels; ++ch) {
      endmant[ch] = trial % 3 == 0 ? 7 + int32_t(next() % 247) : 223;
      for (int k = 0; k < endmant[ch]; ++k) {
        const int w = next() % 4 == 0 ? 0 : 1 + int(next() % 16);
        width[ch * 256 + k] = uint8_t(w);
        value[ch * 256 + k] = w ? uint16_t(next() & ((1u << w) - 1)) : 0;
      }
    }
    std::vector<uint8_t> a(8192, 0xAA), b = a;
    ac3_bit_writer wa, wb;
    ac3_bw_start(&wa, a.data(), int32_t(a.size()));
    ac3_bw_start(&wb, b.data(), int32_t(b.size()));
    for (int lead = int(next() % 40); lead > 0; --lead) {
      const int n = 1 + int(next() % 16);
      const uint32_t v = next() & ((1u << n) - 1);
      ac3_bw_put(&wa, n, v);
      ac3_bw_put(&wb, n, v);
    }
    ac3_append_mantissas_c(&wa, width, value, channels, endmant);
    for (int ch = 0; ch < channels; ++ch)
      for (int k = 0; k < endmant[ch]; ++k)
        if (width[ch * 256 + k]) ac3_bw_put(&wb, width[ch * 256 + k], value[ch * 256 + k]);
    ASSERT_EQ(ac3_bw_bits(&wa), ac3_bw_bits(&wb)) << "trial " << trial;
    ASSERT_EQ(wa.bits_left, wb.bits_left) << "trial " << trial;
    ac3_bw_flush(&wa);
    ac3_bw_flush(&wb);
    ASSERT_EQ(a, b) << "trial " << trial;
  }
}

}  // namespace
