// SPDX-License-Identifier: BSD-2-Clause
// The exponent stage: strategy choice over the six blocks, merging of reuse
// runs, grouping under the differential limits, and the exponent bit count.
#include "exponents/exponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cpu_levels.h"

namespace {

// The frame arrays of the driver: row of block b and channel ch at b * 6 + ch.
struct Frame {
  uint8_t expstr[6][6];
  uint8_t raw[36][256];
  uint8_t coded[36][256];
  Frame() {
    std::fill(&expstr[0][0], &expstr[0][0] + 36, uint8_t{0xee});
    std::fill(&raw[0][0], &raw[0][0] + 36 * 256, uint8_t{0xee});
    std::fill(&coded[0][0], &coded[0][0] + 36 * 256, uint8_t{0xee});
  }
  uint8_t *raw_row(int b, int ch) { return raw[b * 6 + ch]; }
  uint8_t *coded_row(int b, int ch) { return coded[b * 6 + ch]; }
  std::array<uint8_t, 6> strategies(int ch) const {
    std::array<uint8_t, 6> s;
    for (int b = 0; b < 6; ++b) s[b] = expstr[b][ch];
    return s;
  }
};

using Strategies = std::array<uint8_t, 6>;

// A row written as runs of (count, value).
std::vector<uint8_t> runs(std::initializer_list<std::pair<int, int>> list) {
  std::vector<uint8_t> v;
  for (const auto &[count, value] : list) v.insert(v.end(), size_t(count), uint8_t(value));
  return v;
}

TEST(ExpDistanceTest, SumOfAbsoluteDifferences) {
  const uint8_t a[] = {0, 24, 5, 7};
  const uint8_t b[] = {24, 0, 7, 5};
  EXPECT_EQ(ac3_exp_distance(a, b, 4), 52);
  EXPECT_EQ(ac3_exp_distance(b, a, 4), 52);
  EXPECT_EQ(ac3_exp_distance(a, b, 2), 48);
  EXPECT_EQ(ac3_exp_distance(a, b, 0), 0);
  EXPECT_EQ(ac3_exp_distance(a, b, -3), 0);
}

// Which blocks send new exponents follows from the distances between
// neighbouring blocks; each run of one new block and its reusing followers
// then gets D45 for length 1, D25 for 2 or 3, D15 for 4 to 6. The LFE
// channel keeps D15 for every new block.
TEST(ExpStrategyTest, RunLengthsToStrategies) {
  struct Case {
    std::array<bool, 6> is_new;  // block 0 is always new
    Strategies full, lfe;
  };
  const Case cases[] = {
      {{1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
      {{1, 1, 1, 1, 1, 1}, {3, 3, 3, 3, 3, 3}, {1, 1, 1, 1, 1, 1}},
      {{1, 0, 0, 1, 0, 0}, {2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 0, 0}},
      {{1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 3}, {1, 0, 0, 0, 0, 1}},
      {{1, 1, 0, 0, 0, 0}, {3, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}},
      {{1, 0, 1, 1, 0, 0}, {2, 0, 3, 2, 0, 0}, {1, 0, 1, 1, 0, 0}},
      {{1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 2, 0}, {1, 0, 0, 0, 1, 0}},
      {{1, 0, 1, 0, 1, 0}, {2, 0, 2, 0, 2, 0}, {1, 0, 1, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    // A new block changes every bin by 8 (distance 2048); a reusing block is
    // a copy of the one before it.
    Frame f;
    const int ch = 3;
    int level = 4;
    for (int b = 0; b < 6; ++b) {
      if (b > 0 && c.is_new[b]) level = 16 - level;
      std::fill(f.raw_row(b, ch), f.raw_row(b, ch) + 256, uint8_t(level));
    }
    ac3_pick_exp_strategy(f.expstr, f.raw, ch, 0);
    EXPECT_EQ(f.strategies(ch), c.full);
    ac3_pick_exp_strategy(f.expstr, f.raw, ch, 1);
    EXPECT_EQ(f.strategies(ch), c.lfe);
    for (int b = 0; b < 6; ++b)
      for (int other = 0; other < 6; ++other)
        if (other != ch) {
          ASSERT_EQ(f.expstr[b][other], 0xee) << "wrote channel " << other;
        }
  }
}

// The distance is compared with 1000 over all 256 bins, whatever endmant is,
// and each block with the one directly before it.
TEST(ExpStrategyTest, ThresholdAndComparedRows) {
  struct Case {
    std::string name;
    std::array<std::vector<uint8_t>, 6> rows;  // shorter rows are padded with 0
    Strategies full;
  };
  // 1001 as 41 bins at 24 and one at 17; 1000 as 41 bins at 24 and one at 16.
  const std::vector<uint8_t> d1001 = runs({{41, 24}, {1, 17}});
  const std::vector<uint8_t> d1000 = runs({{41, 24}, {1, 16}});
  // 800 below bin 223 and 201 above it.
  const std::vector<uint8_t> d1001_high = runs({{100, 8}, {123, 0}, {8, 24}, {1, 9}});
  // Blocks drifting by 600 each: no neighbour differs by more than 1000.
  const std::vector<uint8_t> d600 = runs({{25, 24}}), d1200 = runs({{50, 24}}),
                             d1800 = runs({{75, 24}});
  const Case cases[] = {
      {"1001 means new", {{{}, d1001, d1001, d1001, d1001, d1001}}, {3, 1, 0, 0, 0, 0}},
      {"1000 means reuse", {{{}, d1000, d1000, d1000, d1000, d1000}}, {1, 0, 0, 0, 0, 0}},
      {"bins above endmant count", {{{}, d1001_high, d1001_high, {}, {}, {}}}, {3, 2, 0, 2, 0, 0}},
      {"neighbours, not run start", {{{}, d600, d1200, d1800, d1200, d600}}, {1, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    for (int b = 0; b < 6; ++b) {
      std::vector<uint8_t> row = c.rows[b];
      row.resize(256, 0);
      std::copy(row.begin(), row.end(), f.raw_row(b, 0));
    }
    ac3_pick_exp_strategy(f.expstr, f.raw, 0, 0);
    EXPECT_EQ(f.strategies(0), c.full);
  }
}

TEST(MergeExponentsTest, MinimumBelowCount) {
  std::vector<uint8_t> dst = {5, 3, 24, 0, 9, 1};
  const std::vector<uint8_t> src = {4, 7, 24, 2, 8, 0};
  ac3_merge_exponents(dst.data(), src.data(), 5);
  EXPECT_EQ(dst, (std::vector<uint8_t>{4, 3, 24, 0, 8, 1}));
  EXPECT_EQ(src, (std::vector<uint8_t>{4, 7, 24, 2, 8, 0}));
}

// One row grouped under one strategy. `raw` is padded to 256 with `fill`;
// `coded` is what must be written from entry 0, and nothing after it.
struct GroupCase {
  std::string name;
  int strategy, endmant;
  std::vector<uint8_t> raw;
  uint8_t fill;
  std::vector<uint8_t> coded;
  int bits;
};

TEST(GroupExponentsTest, Cases) {
  const GroupCase cases[] = {
      {"silence D15",
       1,
       223,
       {},
       24,
       runs({{1, 15}, {1, 17}, {1, 19}, {1, 21}, {1, 23}, {218, 24}}),
       522},
      {"silence D25",
       2,
       223,
       {},
       24,
       runs({{1, 15}, {2, 17}, {2, 19}, {2, 21}, {2, 23}, {214, 24}}),
       263},
      {"silence D45 reaches bin 228",
       3,
       223,
       {},
       24,
       runs({{1, 15}, {4, 17}, {4, 19}, {4, 21}, {4, 23}, {212, 24}}),
       137},
      {"silence LFE", 1, 7, {}, 24, {15, 17, 19, 21, 23, 24, 24}, 18},
      {"clamp to 15, then lowered to e[1] + 2", 1, 223, {24}, 0, runs({{1, 2}, {222, 0}}), 522},
      {"D25 worked example",
       2,
       13,
       {9, 3, 5, 8, 8, 2, 12, 12, 12, 12, 12, 1, 6},
       24,
       {5, 3, 3, 4, 4, 2, 2, 4, 4, 3, 3, 1, 1},
       18},
      // Bins 223 .. 228 take part in the last two D45 minima; a low value at
      // bin 224 lowers the exponent of bins 221 and 222 and, by the limit of
      // 2 per step, those below.
      {"D45 minimum beyond endmant", 3, 223, runs({{224, 10}, {1, 3}}), 10,
       runs({{209, 10}, {4, 9}, {4, 7}, {4, 5}, {4, 3}, {4, 5}}), 137},
      // The forward pass limits rises, the backward pass limits falls.
      {"steps limited both ways",
       1,
       10,
       {0, 24, 24, 24, 0, 0, 0, 24, 24, 24},
       0,
       {0, 2, 4, 2, 0, 0, 0, 2, 4, 6},
       25},
  };
  for (const GroupCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> raw = c.raw;
    raw.resize(256, c.fill);
    const std::vector<uint8_t> raw_before = raw;
    std::array<uint8_t, 256> coded;
    coded.fill(0xee);
    EXPECT_EQ(ac3_group_exponents(raw.data(), c.endmant, coded.data(), c.strategy), c.bits);
    EXPECT_EQ(std::vector<uint8_t>(coded.begin(), coded.begin() + c.coded.size()), c.coded);
    for (size_t k = c.coded.size(); k < 256; ++k) ASSERT_EQ(coded[k], 0xee) << "wrote bin " << k;
    EXPECT_EQ(raw, raw_before);
  }
}

// For any row, the sent exponents are the largest that satisfy the limits:
// e[i] = min over j of (m[j] + 2 |i - j|), where m[j] is the minimum of the
// raw exponents e[j] stands for (m[0] clamped to 15). This follows from the
// constraints alone, independently of the two passes that compute it.
TEST(GroupExponentsTest, LargestExponentsWithinLimits) {
  std::mt19937 rng(7);
  for (int endmant : {7, 13, 223, 253}) {
    for (int strategy = 1; strategy <= 3; ++strategy) {
      const int n = strategy == 1 ? 1 : strategy == 2 ? 2 : 4;
      const int count = 3 * ac3_exp_groups(endmant, strategy);
      for (int trial = 0; trial < 50; ++trial) {
        std::array<uint8_t, 256> raw;
        // Rows of mixed character: smooth, with deep holes, or silent.
        std::uniform_int_distribution<int> pick(0, 24);
        const int style = trial % 3;
        for (int k = 0; k < 256; ++k)
          raw[k] = style == 0   ? uint8_t(pick(rng))
                   : style == 1 ? uint8_t(pick(rng) < 3 ? 0 : 24)
                                : uint8_t(24 - pick(rng) / 12);
        std::array<uint8_t, 256> coded;
        ac3_group_exponents(raw.data(), endmant, coded.data(), strategy);
        std::vector<int> m(size_t(count) + 1);
        m[0] = std::min<int>(raw[0], 15);
        for (int i = 1; i <= count; ++i)
          m[i] = *std::min_element(raw.begin() + (i - 1) * n + 1, raw.begin() + i * n + 1);
        for (int i = 0; i <= count; ++i) {
          int e = 99;
          for (int j = 0; j <= count; ++j) e = std::min(e, m[j] + 2 * std::abs(i - j));
          const int first = i == 0 ? 0 : (i - 1) * n + 1, last = i == 0 ? 0 : i * n;
          for (int k = first; k <= last; ++k)
            ASSERT_EQ(coded[k], e) << "endmant " << endmant << " strategy " << strategy
                                   << " exponent " << i << " bin " << k;
        }
      }
    }
  }
}

// The whole stage step by step and with the exponent forms of every CPU
// level.
struct Stage {
  std::string name;
  ac3_exponent_dsp dsp;
  int32_t run(uint8_t (*expstr)[6], uint8_t (*raw)[256], uint8_t (*coded)[256], int32_t ch, int lfe,
              int32_t endmant) const {
    return ac3_exponent_stage(dsp, expstr, raw, coded, ch, lfe, endmant);
  }
};
std::vector<Stage> stages() {
  std::vector<Stage> v{{"reference", {ac3_exponent_stage_reference}}};
  for (const cpu_levels::Level &level : cpu_levels::all())
    v.push_back({level.name, cpu_levels::dsp(level.flags).exponents});
  return v;
}

// The whole stage of one channel. Here blocks 0 and 3 send new exponents
// (strategies 2, 0, 0, 2, 0, 0): each run is merged into its first row below
// endmant only, grouped once, and copied into the rows of its reusing blocks.
TEST(ExponentStageTest, MergesGroupsAndCopiesRuns) {
  for (const Stage &stage : stages())
    for (const auto &[lfe, endmant] : {std::pair{0, 223}, std::pair{1, 7}}) {
      SCOPED_TRACE(stage.name + (lfe ? " lfe" : " full bandwidth"));
      const int ch = lfe ? 5 : 2;
      Frame f;
      uint8_t original[6][256];
      for (int b = 0; b < 6; ++b)
        for (int k = 0; k < 256; ++k) {
          // Blocks 0..2 and 3..5 differ by 8 in every bin. Within a run, block b
          // is 2 lower in the bins k with k % 50 = b (distance 24 at most), some
          // of them at or above endmant.
          const int base = b < 3 ? 10 : 18;
          original[b][k] = uint8_t(k % 50 == b ? base - 2 : base);
          f.raw_row(b, ch)[k] = original[b][k];
        }
      const int32_t bits = stage.run(f.expstr, f.raw, f.coded, ch, lfe, endmant);
      const Strategies expected = lfe ? Strategies{1, 0, 0, 1, 0, 0} : Strategies{2, 0, 0, 2, 0, 0};
      EXPECT_EQ(f.strategies(ch), expected);
      const int strategy = expected[0];
      EXPECT_EQ(bits, 2 * (4 + 7 * ac3_exp_groups(endmant, strategy)));

      for (int j : {0, 3}) {
        // Row j is the bin-wise minimum of its run below endmant, its own
        // values above; the other rows of the run are unchanged.
        for (int k = 0; k < 256; ++k) {
          const uint8_t merged = std::min({original[j][k], original[j + 1][k], original[j + 2][k]});
          ASSERT_EQ(f.raw_row(j, ch)[k], k < endmant ? merged : original[j][k])
              << "row " << j << " bin " << k;
        }
        for (int b : {j + 1, j + 2})
          ASSERT_TRUE(std::equal(original[b], original[b] + 256, f.raw_row(b, ch))) << "row " << b;

        // The coded row is the grouping of the merged row, and the reusing rows
        // copy it below endmant.
        std::array<uint8_t, 256> grouped;
        ac3_group_exponents(f.raw_row(j, ch), endmant, grouped.data(), strategy);
        const int written =
            3 * ac3_exp_groups(endmant, strategy) * ac3_exp_group_size(strategy) + 1;
        EXPECT_TRUE(std::equal(grouped.begin(), grouped.begin() + written, f.coded_row(j, ch)));
        for (int b : {j + 1, j + 2}) {
          EXPECT_TRUE(
              std::equal(f.coded_row(j, ch), f.coded_row(j, ch) + endmant, f.coded_row(b, ch)))
              << "row " << b;
          EXPECT_EQ(f.coded_row(b, ch)[endmant], 0xee) << "row " << b << " written beyond endmant";
        }
      }
      // Nothing of other channels is touched.
      for (int row = 0; row < 36; ++row) {
        if (row % 6 == ch) continue;
        ASSERT_TRUE(std::all_of(f.raw[row], f.raw[row] + 256, [](uint8_t v) { return v == 0xee; }));
        ASSERT_TRUE(
            std::all_of(f.coded[row], f.coded[row] + 256, [](uint8_t v) { return v == 0xee; }));
      }
    }
}

// Digital silence on a full-bandwidth channel and on the LFE channel: one
// D15 set serves all six blocks.
TEST(ExponentStageTest, Silence) {
  struct Case {
    int ch, lfe, endmant, bits;
    std::vector<uint8_t> coded;
  };
  const Case cases[] = {
      {0, 0, 223, 522, runs({{1, 15}, {1, 17}, {1, 19}, {1, 21}, {1, 23}, {218, 24}})},
      {5, 1, 7, 18, {15, 17, 19, 21, 23, 24, 24}},
  };
  for (const Stage &stage : stages())
    for (const Case &c : cases) {
      SCOPED_TRACE(stage.name + " endmant " + std::to_string(c.endmant));
      Frame f;
      for (int b = 0; b < 6; ++b)
        std::fill(f.raw_row(b, c.ch), f.raw_row(b, c.ch) + 256, uint8_t{24});
      EXPECT_EQ(stage.run(f.expstr, f.raw, f.coded, c.ch, c.lfe, c.endmant), c.bits);
      EXPECT_EQ(f.strategies(c.ch), (Strategies{1, 0, 0, 0, 0, 0}));
      for (int b = 0; b < 6; ++b)
        EXPECT_EQ(std::vector<uint8_t>(f.coded_row(b, c.ch), f.coded_row(b, c.ch) + c.endmant),
                  c.coded)
            << "block " << b;
    }
}

}  // namespace
