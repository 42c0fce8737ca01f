// SPDX-License-Identifier: BSD-2-Clause
// The bit budget and the SNR offset search: the overhead count, mantissa
// pricing with groups across channels, and the order and outcome of the
// search's trials in the cases that decide them. Every search case runs
// with the encoder's search at every CPU level and with the search by trials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "api/handle.h"
#include "bitalloc/bit_alloc.h"
#include "bitalloc/snr_search.h"
#include "bitalloc/tables.h"
#include "bitstream/frame_syntax.h"
#include "cpu_levels.h"
#include "encoder/encoder.h"
#include "exponents/exponents.h"

namespace {

struct Trial {
  int32_t c, f;
  bool fits;
  bool operator==(const Trial &o) const { return c == o.c && f == o.f && fits == o.fits; }
};

std::ostream &operator<<(std::ostream &os, const Trial &t) {
  return os << "(" << t.c << ", " << t.f << (t.fits ? ", fits)" : ", overflows)");
}

std::vector<Trial> g_trials;
std::vector<int32_t> g_spares;

void record_trial(int32_t c, int32_t f, int32_t spare) {
  g_trials.push_back({c, f, spare >= 0});
  g_spares.push_back(spare);
}

using SearchFn = std::function<int32_t(const ac3_stream &, const uint8_t (*)[256], int32_t, int32_t,
                                       uint8_t (*)[256], ac3_search_result *)>;

struct Search {
  std::string name;
  SearchFn run;
};

void PrintTo(const Search &search, std::ostream *os) { *os << search.name; }

// The encoder's search with the bit-allocation forms of every CPU level, and
// the search by full trials.
std::vector<Search> searches() {
  std::vector<Search> v;
  for (const cpu_levels::Level &level : cpu_levels::all()) {
    const ac3_bitalloc_dsp dsp = cpu_levels::dsp(level.flags).bitalloc;
    v.push_back({"Levels_" + level.name,
                 [dsp](const ac3_stream &s, const uint8_t(*coded)[256], int32_t overhead,
                       int32_t start, uint8_t(*bap)[256], ac3_search_result *out) {
                   return ac3_snr_search(s, dsp, coded, overhead, start, bap, out);
                 }});
  }
  v.push_back({"Trials", ac3_snr_search_by_trials});
  return v;
}

// An open encoder and the frame arrays of the driver (row of block b and
// channel ch at b * 6 + ch), with the observers installed.
class SearchTest : public ::testing::TestWithParam<Search> {
 protected:
  void TearDown() override {
    ac3_snr_trial_observer = nullptr;
    if (h_) ac3_Krn_stop_encoder(&h_);
  }

  const ac3_stream *open(int32_t rate, int32_t kbps, int32_t channels) {
    h_ = ac3_Krn_init_encoder(rate, kbps, channels);
    EXPECT_NE(h_, nullptr);
    std::memset(coded_exp_, 24, sizeof coded_exp_);
    std::memset(bap_, 0xEE, sizeof bap_);
    // New exponents in block 0, reused in the others.
    std::memset(expstr_, kExpReuse, sizeof expstr_);
    for (int32_t ch = 0; ch < channels; ++ch) expstr_[0][ch] = kExpD15;
    start_ = 40;
    return &h_->state->stream;
  }

  // The same row in every block of every channel.
  void fill(const std::vector<uint8_t> &row) {
    for (int32_t r = 0; r < 36; ++r) std::copy(row.begin(), row.end(), coded_exp_[r]);
  }

  // The frame's own overhead, that of its strategies and exponents.
  int32_t overhead() const {
    return ac3_frame_overhead_bits(h_->state->stream, expstr_, coded_exp_);
  }

  // Searches from start_ with extra_bits more overhead than the frame's own.
  int32_t search(int32_t extra_bits) {
    g_trials.clear();
    g_spares.clear();
    ac3_snr_trial_observer = record_trial;
    const int32_t r =
        GetParam().run(h_->state->stream, coded_exp_, overhead() + extra_bits, start_, bap_, &out_);
    ac3_snr_trial_observer = nullptr;
    return r;
  }

  // Spare bits of a trial by full allocation, with the frame's own overhead.
  int32_t spare_at(int32_t c, int32_t f) {
    ac3_ba_codes codes;
    ac3_ba_params params;
    ac3_fix_ba_params(h_->state->stream, &codes, &params);
    static uint8_t scratch[36][256];
    return ac3_alloc_trial(h_->state->stream, params, codes, scratch, coded_exp_, overhead(), c, f);
  }

  ac3_krn_handle *h_ = nullptr;
  int32_t start_ = 40;  // the coarse offset the descent starts from
  ac3_search_result out_;
  uint8_t coded_exp_[36][256];
  uint8_t bap_[36][256];
  uint8_t expstr_[6][6];
};

// A falling spectrum: full scale at the bottom, silent from bin 216.
std::vector<uint8_t> falling_spectrum() {
  std::vector<uint8_t> row(256);
  for (int i = 0; i < 256; ++i) row[i] = static_cast<uint8_t>(std::min(24, 2 + i / 10));
  return row;
}

TEST_P(SearchTest, StoresTheFixedCodesAndParameters) {
  struct Case {
    int32_t rate, kbps;  // a frame that holds six silent channels' exponents
    int32_t fscod, rate_shift, sdecay, fdecay;
  };
  const Case cases[] = {
      {48000, 128, 0, 0, 19, 83}, {22050, 64, 1, 1, 9, 41}, {8000, 32, 2, 2, 4, 20}};
  for (const Case &c : cases) {
    ASSERT_NE(open(c.rate, c.kbps, 6), nullptr);
    std::memset(&out_, 0xEE, sizeof out_);
    ASSERT_EQ(search(0), 0);
    const ac3_ba_codes &codes = out_.codes;
    EXPECT_EQ(codes.sdcycod, 2);
    EXPECT_EQ(codes.fdcycod, 1);
    EXPECT_EQ(codes.sgaincod, 1);
    EXPECT_EQ(codes.dbpbcod, 2);
    EXPECT_EQ(codes.floorcod, 4);
    for (int32_t ch = 0; ch < 6; ++ch) EXPECT_EQ(codes.fgaincod[ch], 4) << "channel " << ch;
    const ac3_ba_params &p = out_.params;
    EXPECT_EQ(p.fscod, c.fscod) << c.rate;
    EXPECT_EQ(p.rate_shift, c.rate_shift) << c.rate;
    EXPECT_EQ(p.sdecay, c.sdecay) << c.rate;
    EXPECT_EQ(p.fdecay, c.fdecay) << c.rate;
    EXPECT_EQ(p.sgain, 1240);
    EXPECT_EQ(p.dbknee, 2304);
    EXPECT_EQ(p.floor, 496);
    ac3_Krn_stop_encoder(&h_);
  }
}

// A silent frame fits at every offset: the search climbs to the largest
// coarse offset and the largest fine offset, never past them.
TEST_P(SearchTest, ClimbsToTheLargestOffsets) {
  struct Case {
    int32_t stored;
    std::vector<int32_t> coarse;  // the coarse trials, all fitting
  };
  const Case cases[] = {
      {40, {40, 44, 48, 52, 56, 60, 61, 62, 63}},
      // Steps 3 and 4 have no room: no coarse trial after the first.
      {63, {63}},
      {0, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 61, 62, 63}},
  };
  for (const Case &c : cases) {
    open(48000, 192, 2);
    start_ = c.stored;
    ASSERT_EQ(search(0), 0);
    std::vector<Trial> expected;
    for (int32_t v : c.coarse) expected.push_back({v, 0, true});
    for (int32_t f : {4, 8, 12, 13, 14, 15}) expected.push_back({63, f, true});
    EXPECT_EQ(g_trials, expected) << "stored " << c.stored;
    EXPECT_EQ(out_.codes.csnroffst, 63);
    for (int32_t ch = 0; ch < 2; ++ch) EXPECT_EQ(out_.codes.fsnroffst[ch], 15);
    EXPECT_EQ(out_.spare_bits, g_spares.back());
    ac3_Krn_stop_encoder(&h_);
  }
}

// A spectrum whose bins differ by 12 dB within every band, so that trial
// costs still rise with the offset where a flat spectrum would already be at
// bap 15 throughout.
std::vector<uint8_t> rough_spectrum() {
  std::vector<uint8_t> row(256);
  for (int i = 0; i < 256; ++i) row[i] = static_cast<uint8_t>(std::min(24, (i % 4) * 4 + i / 40));
  return row;
}

// The budget is set, through extra overhead, to the bits of the trial at (38, 0)
// less a slack. The stored offset 40 overflows, 36 fits; step 3 tries 40
// again, step 4 climbs by 1 from 36 and stops below 40.
TEST_P(SearchTest, RetriesTheStoredOffsetAfterTheDescent) {
  open(48000, 640, 1);
  fill(rough_spectrum());
  // The case needs trial costs that rise with the coarse offset.
  int32_t spare[41];
  for (int32_t c = 36; c <= 40; ++c) spare[c] = spare_at(c, 0);
  for (int32_t c = 37; c <= 40; ++c) ASSERT_LT(spare[c], spare[c - 1]) << "coarse " << c;
  ASSERT_GT(spare[40], 0);

  struct Case {
    int32_t slack;  // spare bits of the trial at (38, 0)
    int32_t final_c;
    std::vector<Trial> first_trials;
  };
  const Case cases[] = {
      // Exactly no spare bit: (38, 0) fits.
      {0,
       38,
       {{40, 0, false},
        {36, 0, true},
        {40, 0, false},
        {37, 0, true},
        {38, 0, true},
        {39, 0, false}}},
      // One bit short: (38, 0) overflows and the search stays at 37.
      {-1, 37, {{40, 0, false}, {36, 0, true}, {40, 0, false}, {37, 0, true}, {38, 0, false}}},
  };
  for (const Case &c : cases) {
    start_ = 40;
    ASSERT_EQ(search(spare[38] - c.slack), 0);
    ASSERT_GE(g_trials.size(), c.first_trials.size());
    EXPECT_EQ(std::vector<Trial>(g_trials.begin(), g_trials.begin() + c.first_trials.size()),
              c.first_trials)
        << "slack " << c.slack;
    EXPECT_EQ(g_spares[4], c.slack);
    // The fine offset is searched at the final coarse offset only.
    for (size_t i = c.first_trials.size(); i < g_trials.size(); ++i)
      EXPECT_EQ(g_trials[i].c, c.final_c) << "trial " << i;
    EXPECT_EQ(out_.codes.csnroffst, c.final_c);
    // The kept spare bits are those of the last trial that fitted, and the
    // fine offset that of the last fine trial that fitted.
    int32_t kept = -1;
    int32_t f = 0;
    for (size_t i = 0; i < g_trials.size(); ++i) {
      if (!g_trials[i].fits) continue;
      kept = g_spares[i];
      f = g_trials[i].f;
    }
    EXPECT_EQ(out_.spare_bits, kept);
    EXPECT_EQ(out_.codes.fsnroffst[0], f);
  }
}

// Decoders take csnroffst 0 with every fsnroffst 0 for a frame without
// mantissas. The budget is set so that exactly the trial at (0, 0) fits
// while its allocation still has bins above bap 0: the search ends there,
// clears every bap and keeps the bits of a frame with no mantissa as spare.
TEST_P(SearchTest, SendsNoMantissaAtZeroOffsets) {
  const ac3_stream *s = open(16000, 320, 6);
  // Loud low bins with the rest silent: the low-frequency compensation lowers
  // the mask there so far that some bins get bits even at the lowest offsets,
  // and one more step of either offset costs more bits.
  std::vector<uint8_t> row(256, 24);
  const uint8_t low[12] = {4, 1, 4, 0, 1, 4, 2, 2, 2, 1, 0, 4};
  std::copy(low, low + 12, row.begin());
  fill(row);
  ASSERT_LT(spare_at(1, 0), spare_at(0, 0));
  ASSERT_LT(spare_at(0, 1), spare_at(0, 0));
  const int32_t extra = spare_at(0, 0);
  const int32_t mantissa_bits = s->frame_words * 16 - overhead() - extra;
  ASSERT_GT(mantissa_bits, 0);

  start_ = 8;
  ASSERT_EQ(search(extra), 0);
  const std::vector<Trial> expected = {{8, 0, false}, {4, 0, false}, {0, 0, true}, {4, 0, false},
                                       {1, 0, false}, {0, 4, false}, {0, 1, false}};
  EXPECT_EQ(g_trials, expected);
  EXPECT_EQ(out_.codes.csnroffst, 0);
  for (int32_t ch = 0; ch < 6; ++ch) EXPECT_EQ(out_.codes.fsnroffst[ch], 0);
  EXPECT_EQ(out_.spare_bits, mantissa_bits);
  for (int32_t b = 0; b < 6; ++b)
    for (int32_t ch = 0; ch < 6; ++ch) {
      const uint8_t *row = bap_[b * 6 + ch];
      EXPECT_EQ(std::count(row, row + s->endmant[ch], 0), s->endmant[ch])
          << "block " << b << " channel " << ch;
      // Nothing past the end of the row is written.
      EXPECT_EQ(std::count(row + s->endmant[ch], row + 256, 0xEE), 256 - s->endmant[ch]);
    }
}

// Nothing fits: every coarse offset of the descent is tried once with fine
// offset 0, then the search fails, with the fixed codes stored all the same.
TEST_P(SearchTest, FailsWhenNothingFits) {
  struct Case {
    int32_t stored;
    std::vector<int32_t> coarse;
  };
  const Case cases[] = {
      {40, {40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0}},
      {3, {3}},
      {63, {63, 59, 55, 51, 47, 43, 39, 35, 31, 27, 23, 19, 15, 11, 7, 3}},
  };
  for (const Case &c : cases) {
    open(48000, 32, 6);
    fill(falling_spectrum());
    start_ = c.stored;
    // More overhead than the frame holds.
    EXPECT_EQ(search(2048), -1);
    std::vector<Trial> expected;
    for (int32_t v : c.coarse) expected.push_back({v, 0, false});
    EXPECT_EQ(g_trials, expected) << "stored " << c.stored;
    EXPECT_EQ(out_.codes.floorcod, 4);
    ac3_Krn_stop_encoder(&h_);
  }
}

// The bap left in the frame is the allocation of the chosen offsets, row by
// row, LFE included (end 7, the LFE flag, the same offsets and fgaincod), and
// nothing is written past a row's end.
TEST_P(SearchTest, LeavesTheAllocationOfTheChosenOffsets) {
  const ac3_stream *s = open(48000, 448, 6);
  const std::vector<uint8_t> row = falling_spectrum();
  for (int32_t b = 0; b < 6; ++b)
    for (int32_t ch = 0; ch < 6; ++ch)
      for (int32_t i = 0; i < 256; ++i)
        coded_exp_[b * 6 + ch][i] = static_cast<uint8_t>(std::min(24, row[i] + (b / 2 + ch) % 4));
  for (int32_t b = 0; b < 6; ++b)
    for (int32_t ch = 0; ch < 6; ++ch) expstr_[b][ch] = b % 2 ? kExpReuse : kExpD25;
  for (int32_t b = 1; b < 6; b += 2)
    for (int32_t ch = 0; ch < 6; ++ch)
      std::memcpy(coded_exp_[b * 6 + ch], coded_exp_[(b - 1) * 6 + ch], 256);
  ASSERT_EQ(search(100), 0);
  const int32_t c = out_.codes.csnroffst;
  const int32_t f = out_.codes.fsnroffst[0];
  EXPECT_GT(c, 0);
  EXPECT_LT(c, 63);  // a frame that is neither empty nor impossible
  EXPECT_EQ(out_.codes.fsnroffst[5], f);
  EXPECT_EQ(out_.codes.fgaincod[5], 4);
  EXPECT_EQ(s->endmant[5], 7);
  EXPECT_EQ(s->lfe_index, 5);
  for (int32_t b = 0; b < 6; ++b) {
    for (int32_t ch = 0; ch < 6; ++ch) {
      uint8_t want[256];
      std::memset(want, 0xEE, sizeof want);
      ac3_bit_alloc_channel(&out_.params, want, coded_exp_[b * 6 + ch], s->endmant[ch],
                            (c - 15) * 64 + f * 4, 640, ch == 5);
      ASSERT_EQ(std::memcmp(bap_[b * 6 + ch], want, 256), 0) << "block " << b << " channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchTest, ::testing::ValuesIn(searches()),
                         [](const auto &info) { return info.param.name; });

// The bits outside the mantissas, by channel layout and by the blocks that
// carry new exponents (each adds chbwcod and gainrng for every full-bandwidth
// channel, and its exponents: 4 + 7 per group).
TEST(OverheadTest, CountsTheFieldsOutsideTheMantissas) {
  struct Case {
    int32_t channels;
    bool all_blocks_new;
    int32_t expected;  // without the exponents
  };
  const Case cases[] = {
      // 65 + 2 (acmod 2) + 6 * (4 * 2 + 2 + 4 + 1 rematstr) + 8 * 2 + 36 + 7 * 2 + 4 rematflg
      {2, false, 227},
      {2, true, 227 + 5 * 16},
      // 65 + 6 * (4 + 2 + 4) + 8 + 36 + 7
      {1, false, 176},
      // 65 + 2 (acmod 3) + 6 * (4 * 3 + 6) + 8 * 3 + 36 + 7 * 3
      {3, false, 256},
      // 65 + 4 (acmod 7) + 6 * (4 * 5 + 6 + 1 lfeexpstr) + 8 * 5 + 36 + 7 * 6: the LFE
      // channel has no chbwcod or gainrng.
      {6, false, 349},
      {6, true, 349 + 5 * 40},
  };
  static uint8_t coded[36][256];
  for (const Case &c : cases) {
    ac3_krn_handle *h = ac3_Krn_init_encoder(48000, 192, c.channels);
    ASSERT_NE(h, nullptr);
    const ac3_stream &st = h->state->stream;
    for (const uint8_t strategy : {kExpD15, kExpD25, kExpD45}) {
      uint8_t expstr[6][6];
      std::memset(expstr, kExpReuse, sizeof expstr);
      int32_t exponent_bits = 0;
      for (int32_t b = 0; b < (c.all_blocks_new ? 6 : 1); ++b)
        for (int32_t ch = 0; ch < c.channels; ++ch) {
          const uint8_t used = ch == st.lfe_index ? kExpD15 : strategy;
          expstr[b][ch] = used;
          exponent_bits += 4 + 7 * ac3_exp_groups(st.endmant[ch], used);
        }
      EXPECT_EQ(ac3_frame_overhead_bits(st, expstr, coded), c.expected + exponent_bits)
          << c.channels << " channels, strategy " << int(strategy);
    }
    ac3_Krn_stop_encoder(&h);
  }
}

TEST(MantissaCostTest, PricesGroupsAndWidths) {
  struct Case {
    std::vector<uint8_t> bap;
    int32_t expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0},
      // Groups of three bap 1 mantissas in one 5-bit code; a started group
      // costs a whole code.
      {{1}, 5},
      {{1, 1, 1}, 5},
      {{1, 1, 1, 1}, 10},
      {{2, 2}, 7},
      {{2, 2, 2, 2}, 14},
      // Pairs of bap 4 in one 7-bit code.
      {{4}, 7},
      {{4, 4}, 7},
      {{4, 4, 4}, 14},
      // Groups of different kinds are counted apart.
      {{1, 2, 4, 1, 2, 4, 1}, 5 + 7 + 7},
      {{3}, 3},
      {{5, 6, 7, 8, 9, 10, 11, 12, 13}, 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12},
      {{14}, 14},
      {{15}, 16},
  };
  for (const Case &c : cases) {
    ac3_group_counts g{0, 0, 0};
    EXPECT_EQ(ac3_mantissa_cost(&g, c.bap.data(), static_cast<int32_t>(c.bap.size())), c.expected)
        << "case of " << c.bap.size() << " mantissas starting with " << int(c.bap[0]);
  }
}

// Groups run on across the channels of a block: two bap 1 mantissas at the
// end of channel 0 and one at the start of channel 1 share one code.
TEST(MantissaCostTest, GroupsSpanChannels) {
  ac3_group_counts s{0, 0, 0};
  const uint8_t ch0[] = {0, 5, 1, 1};
  const uint8_t ch1[] = {1, 0, 4};
  const uint8_t ch2[] = {4, 2};
  EXPECT_EQ(ac3_mantissa_cost(&s, ch0, 4), 4 + 5);
  EXPECT_EQ(ac3_mantissa_cost(&s, ch1, 3), 0 + 7);
  EXPECT_EQ(ac3_mantissa_cost(&s, ch2, 2), 0 + 7);
  // A trial restarts the counters for every block: at block 1 a bap 1 costs
  // a new code even though block 0 ended with an incomplete group.
  ac3_krn_handle *h = ac3_Krn_init_encoder(48000, 192, 1);
  ASSERT_NE(h, nullptr);
  const ac3_stream &st = h->state->stream;
  ac3_ba_codes codes;
  ac3_ba_params params;
  ac3_fix_ba_params(st, &codes, &params);
  static uint8_t coded[36][256];
  static uint8_t bap[36][256];
  std::memset(coded, 24, sizeof coded);
  // One bin with a bap of 1 per block: six codes of 5 bits.
  for (int32_t b = 0; b < 6; ++b) coded[b * 6][100] = 14;
  const int32_t overhead = 1000;
  const int32_t spare = ac3_alloc_trial(st, params, codes, bap, coded, overhead, 15, 0);
  ASSERT_EQ(bap[0][100], 1);
  EXPECT_EQ(st.frame_words * 16 - overhead - spare, 6 * 5);
  ac3_Krn_stop_encoder(&h);
}

}  // namespace
