// SPDX-License-Identifier: BSD-2-Clause
// The analysis of one block and the sample history between blocks and calls:
// the window table, normalisation, raw exponents, the intake of interleaved
// samples, and the history carried across encode calls, failed ones too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "analysis/analysis.h"
#include "analysis/mdct_window.h"
#include "api/handle.h"
#include "cpu_levels.h"
#include "encoder/encoder.h"

namespace {

// ---------------------------------------------------------------- window

TEST(WindowTest, CheckValues) {
  struct Case {
    int index;
    int16_t value;
  };
  const Case cases[] = {{0, 4},       {1, 7},       {2, 12},      {3, 16},      {4, 21},
                        {63, 4444},   {64, 4637},   {127, 23025}, {128, 23314}, {191, 32438},
                        {235, 32766}, {236, 32767}, {255, 32767}};
  for (const Case &c : cases) EXPECT_EQ(ac3_mdct_window[c.index], c.value) << "index " << c.index;
  for (int n = 236; n < 256; ++n) EXPECT_EQ(ac3_mdct_window[n], 32767) << "index " << n;
}

// A KBD window satisfies w[n]^2 + w[255 - n]^2 = 1 (perfect reconstruction
// with 50 % overlap), whatever its alpha; truncation to Q15 takes off less
// than 2 * 2 * 32768 from 2^30. This catches an off-by-one in the cumulative
// sums of the construction; the check values above pin alpha.
TEST(WindowTest, PowerComplementaryAndRising) {
  for (int n = 0; n < 256; ++n) {
    const int64_t a = ac3_mdct_window[n], b = ac3_mdct_window[255 - n];
    const int64_t sum = a * a + b * b;
    EXPECT_LE(sum, int64_t{1} << 30) << "n " << n;
    EXPECT_GT(sum, (int64_t{1} << 30) - 4 * 32768) << "n " << n;
    if (n > 0) {
      EXPECT_GE(ac3_mdct_window[n], ac3_mdct_window[n - 1]) << "n " << n;
    }
  }
}

// The committed table is exactly what the generator prints.
TEST(WindowTest, GeneratorReproducesCommittedTable) {
  std::FILE *pipe = popen(AC3KRN_WINDOW_GEN, "r");
  ASSERT_NE(pipe, nullptr);
  std::string generated;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) generated.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0);
  std::ifstream f(AC3KRN_WINDOW_TABLE, std::ios::binary);
  ASSERT_TRUE(f) << AC3KRN_WINDOW_TABLE;
  const std::string committed((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(generated, committed);
}

// ------------------------------------------------------- normalisation helpers

TEST(NormaliseTest, Ilog2) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {0, 0},           {1, 0},           {2, 1},           {3, 1},
      {255, 7},         {256, 8},         {65535, 15},      {65536, 16},
      {0x00ffffff, 23}, {0x01000000, 24}, {0x7fffffff, 30}, {0x80000000u, 31},
      {0xffffffffu, 31}};
  for (const auto &[v, expected] : cases) EXPECT_EQ(ac3_ilog2(v), expected) << "v " << v;
}

TEST(NormaliseTest, PeakLog2) {
  struct Case {
    std::vector<int16_t> x;
    int32_t count;  // -1: the whole vector
    int32_t expected;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{0, 0, 0, 0}, -1, 0},
      {{9, 9}, 0, 0},  // count 0 reads nothing
      {{1}, -1, 0},
      {{0, -2}, -1, 1},
      {{3, -3}, -1, 1},
      {{4, 3}, -1, 2},  // the OR of 4 and 3 is 7: same highest bit as the peak
      {{16384}, -1, 14},
      {{32767}, -1, 14},
      {{-32768}, -1, 15},  // magnitude taken in 32 bits
      {{1, 2, 4, 8, 100, -200}, -1, 7},
      {{1, 2, 30000}, 2, 1},  // only the first count entries
  };
  for (const Case &c : cases) {
    const int32_t count = c.count < 0 ? static_cast<int32_t>(c.x.size()) : c.count;
    EXPECT_EQ(ac3_peak_log2(c.x.data(), count), c.expected) << "case " << (&c - cases);
  }
}

TEST(NormaliseTest, ScaleBlock) {
  struct Case {
    int32_t n;
    std::vector<int16_t> in, out;
  };
  const Case cases[] = {
      {0, {5, -5, 32767, -32768}, {5, -5, 32767, -32768}},
      {1, {1, -1, 16383, -16384}, {2, -2, 32766, -32768}},
      {1, {16384, -16385}, {-32768, 32766}},  // low 16 bits: wraps
      {14, {1, -1, 2, 3}, {16384, -16384, -32768, -16384}},
      {-1, {5, -5, -1, 1}, {2, -3, -1, 0}},  // arithmetic: floor
      {-3, {-32768, 32767}, {-4096, 4095}},
  };
  for (const Case &c : cases) {
    std::vector<int16_t> x = c.in;
    ac3_scale_block(x.data(), static_cast<int32_t>(x.size()), c.n);
    EXPECT_EQ(x, c.out) << "n " << c.n;
  }
  std::vector<int16_t> x = {7, 7};
  ac3_scale_block(x.data(), 1, 3);
  EXPECT_EQ(x, (std::vector<int16_t>{56, 7})) << "only count entries";
}

// ---------------------------------------------------------- raw exponents

// e = norm_shift - floor(log2 |c|) + 22: t = 0 is norm_shift -8, t = 14 is 6.
// Each case through the step-by-step form and both ways of the C form.
TEST(RawExponentTest, Cases) {
  struct Form {
    const char *name;
    void (*run)(int32_t *, int32_t, uint8_t *);
  };
  const Form forms[] = {{"reference", ac3_raw_exponents_reference},
                        {"lanes_float", ac3_raw_exponents_lanes_float},
                        {"lanes_clz", ac3_raw_exponents_lanes_clz}};
  struct Case {
    int32_t norm_shift, coef;
    uint8_t exp;
    int32_t coef_after;
  };
  const Case cases[] = {
      // t = 0: 16384 .. 65535 all give 0; from 32768 up e would be -1 and is
      // held at 0 with the coefficient kept (its mantissa saturates).
      {-8, 16384, 0, 16384},
      {-8, 32767, 0, 32767},
      {-8, 32768, 0, 32768},
      {-8, 65535, 0, 65535},
      {-8, -65535, 0, -65535},
      {-8, 16383, 1, 16383},
      {-8, 1, 14, 1},
      {-8, -1, 14, -1},
      // t = 14: small coefficients reach 24 and are cleared.
      {6, 1, 24, 0},
      {6, -1, 24, 0},
      {6, 16, 24, 0},
      {6, 31, 24, 0},
      {6, -16, 24, 0},
      {6, 32, 23, 32},
      {6, -32, 23, -32},
      {6, 40000, 13, 40000},
      // t = 13
      {5, 8, 24, 0},
      {5, 16, 23, 16},
      {5, -15, 24, 0},
  };
  for (const Form &form : forms)
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(form.name) + " norm_shift " + std::to_string(c.norm_shift) +
                   " coef " + std::to_string(c.coef));
      std::array<int32_t, 256> coef{};
      std::array<uint8_t, 256> exp;
      exp.fill(99);
      const int bin = 37;
      coef[bin] = c.coef;
      form.run(coef.data(), c.norm_shift, exp.data());
      EXPECT_EQ(exp[bin], c.exp);
      EXPECT_EQ(coef[bin], c.coef_after);
      for (int k = 0; k < 256; ++k) {
        if (k == bin) continue;
        ASSERT_EQ(exp[k], 24) << "zero coefficient at bin " << k;
        ASSERT_EQ(coef[k], 0) << "bin " << k;
      }
    }
}

// ---------------------------------------------------------- block analysis

// The window and normalisation of one block through the C forms: x is the
// windowed block, and the frame analysis gives the block's norm_shift.
class BlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto &row : history) row.fill(0);
  }

  // Windows the first block of a mono frame of `samples` behind
  // history[0] into x and returns the frame analysis's norm_shift of it.
  int8_t analyse(const std::vector<int16_t> &samples) {
    const int32_t peak = ac3_window_c(history[0].data(), samples.data(), x.data());
    int16_t frame_history[kMaxChannels][kBins];
    for (int ch = 0; ch < kMaxChannels; ++ch)
      std::copy(history[ch].begin(), history[ch].end(), frame_history[ch]);
    auto out = std::make_unique<FrameOut>();
    ac3_analyse_frame(dsp.analysis, frame_history, samples.data(), 1, out->coef, out->raw_exp,
                      out->norm_shift);
    coef.assign(out->coef[0], out->coef[0] + kBins);
    exp.assign(out->raw_exp[0], out->raw_exp[0] + kBins);
    EXPECT_EQ(peak, ac3_peak_log2(x.data(), 512));
    return out->norm_shift[0][0];
  }

  // x normalised as the analysis normalises it before the transform.
  std::vector<int16_t> normalised(int8_t norm_shift) const {
    std::vector<int16_t> v(x.begin(), x.end());
    ac3_scale_block(v.data(), 512, norm_shift + 8);
    return v;
  }

  struct FrameOut {
    int32_t coef[kRows][kBins];
    uint8_t raw_exp[kRows][kBins];
    int8_t norm_shift[kBlocks][kMaxChannels];
  };
  const ac3_dsp dsp = cpu_levels::dsp(0);
  std::array<std::array<int16_t, 256>, 6> history;
  alignas(32) std::array<int16_t, 512> x{};
  std::vector<int32_t> coef;
  std::vector<uint8_t> exp;
};

TEST_F(BlockTest, SilenceGivesZeroCoefficientsAndExponent24) {
  const std::vector<int16_t> samples(1536, 0);
  EXPECT_EQ(analyse(samples), 6);
  for (int k = 0; k < 256; ++k) {
    ASSERT_EQ(coef[k], 0) << "bin " << k;
    ASSERT_EQ(exp[k], 24) << "bin " << k;
  }
}

// One non-zero sample at a block position: the windowed, normalised block
// holds it at the same position, scaled by the window weight there and then
// by the normalisation shift, and nothing elsewhere. Positions below 256 come
// from the history, the others from the new samples.
TEST_F(BlockTest, WindowAndNormalisationOfSingleSamples) {
  struct Case {
    int position;
    int16_t value;
    int16_t expected;  // x[position] after windowing and normalisation
    int8_t norm_shift;
  };
  // clang-format off
  const Case cases[] = {
      {256, 2, 16384, 6},          // windowed peak 1: t = 14
      {256, 3, 16384, 5},          // windowed 2: t = 13
      {256, 4, 24576, 5},          // windowed 3: t = 13
      {256, 32767, 32766, -8},     // weight 32767 at 255 and 256
      {255, 32767, 32766, -8},
      {256, -32768, -32767, -8},
      {255, -32768, -32767, -8},
      {256, 16385, 16384, -8},     // windowed 16384: t = 0
      {256, 16384, 32766, -7},     // windowed 16383: t = 1
      {0, 32767, 24576, 5},        // weight 4 at 0 and 511: 32767 gives 3, t = 13
      {511, 32767, 24576, 5},
      {0, -32768, -16384, 4},      // -32768 gives -4, t = 12
      {511, -32768, -16384, 4},
      {64, 10000, 22640, -4},      // weight 4637: 1415, t = 4
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position) + " value " + std::to_string(c.value));
    SetUp();
    std::vector<int16_t> samples(1536, 0);
    if (c.position < 256)
      history[0][c.position] = c.value;
    else
      samples[c.position - 256] = c.value;
    const int8_t norm_shift = analyse(samples);
    EXPECT_EQ(norm_shift, c.norm_shift);
    const std::vector<int16_t> v = normalised(norm_shift);
    for (int n = 0; n < 512; ++n) ASSERT_EQ(v[n], n == c.position ? c.expected : 0) << "n " << n;
  }
}

// Full-scale history and silent new samples show the window rising over the
// first half; silent history and full-scale new samples show it falling over
// the second half. Both peaks are at or above 16384, so no shift is applied.
TEST_F(BlockTest, WindowShapeOverBothHalves) {
  std::vector<int16_t> samples(1536, 0);
  history[0].fill(32767);
  EXPECT_EQ(analyse(samples), -8);
  for (int n = 0; n < 256; ++n) {
    ASSERT_EQ(x[n], ac3_mdct_window[n] - 1) << "n " << n;  // 32767 w >> 15 = w - 1
    ASSERT_EQ(x[256 + n], 0) << "n " << 256 + n;
  }

  SetUp();
  std::fill(samples.begin(), samples.begin() + 256, int16_t{-32768});
  EXPECT_EQ(analyse(samples), -8);
  for (int n = 0; n < 256; ++n) {
    ASSERT_EQ(x[n], 0) << "n " << n;
    ASSERT_EQ(x[511 - n], -ac3_mdct_window[n]) << "n " << 511 - n;
  }
}

std::vector<int16_t> random_samples(size_t count, uint32_t seed, int amplitude = 32767) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-amplitude - 1, amplitude);
  std::vector<int16_t> v(count);
  for (int16_t &s : v) s = static_cast<int16_t>(d(rng));
  return v;
}

// Channel ch of interleaved input is analysed exactly as a mono input that
// holds that channel's samples, from the same history, block by block; the
// history then holds the frame's last 256 samples of the channel, raw, and
// no channel's analysis depends on another's.
TEST(FrameAnalysisTest, InterleavedIntake) {
  const ac3_dsp dsp = cpu_levels::dsp(0);
  struct Out {
    int32_t coef[kRows][kBins];
    uint8_t raw_exp[kRows][kBins];
    int8_t norm_shift[kBlocks][kMaxChannels];
  };
  for (int channels = 2; channels <= 6; ++channels) {
    SCOPED_TRACE("channels " + std::to_string(channels));
    const std::vector<int16_t> interleaved =
        random_samples(size_t(1536) * channels, 11u * channels, 20000);
    int16_t history[kMaxChannels][kBins];
    for (int ch = 0; ch < kMaxChannels; ++ch) {
      const std::vector<int16_t> h = random_samples(256, 99 + ch, 20000);
      std::copy(h.begin(), h.end(), history[ch]);
    }
    int16_t start[kMaxChannels][kBins];
    std::memcpy(start, history, sizeof start);
    auto all = std::make_unique<Out>();
    ac3_analyse_frame(dsp.analysis, history, interleaved.data(), channels, all->coef, all->raw_exp,
                      all->norm_shift);
    for (int ch = 0; ch < channels; ++ch) {
      std::vector<int16_t> mono(1536);
      for (int i = 0; i < 1536; ++i) mono[i] = interleaved[size_t(i) * channels + ch];
      int16_t mono_history[kMaxChannels][kBins] = {};
      std::copy(start[ch], start[ch] + kBins, mono_history[0]);
      auto one = std::make_unique<Out>();
      ac3_analyse_frame(dsp.analysis, mono_history, mono.data(), 1, one->coef, one->raw_exp,
                        one->norm_shift);
      for (int b = 0; b < 6; ++b) {
        ASSERT_EQ(all->norm_shift[b][ch], one->norm_shift[b][0])
            << "channel " << ch << " block " << b;
        ASSERT_EQ(0, std::memcmp(all->coef[ac3_row(b, ch)], one->coef[ac3_row(b, 0)],
                                 sizeof one->coef[0]));
        ASSERT_EQ(0, std::memcmp(all->raw_exp[ac3_row(b, ch)], one->raw_exp[ac3_row(b, 0)], 256));
      }
      for (int i = 0; i < 256; ++i)
        ASSERT_EQ(history[ch][i], interleaved[size_t(1280 + i) * channels + ch]) << "history " << i;
    }
    for (int ch = channels; ch < kMaxChannels; ++ch)
      ASSERT_EQ(0, std::memcmp(history[ch], start[ch], sizeof start[ch])) << "channel " << ch;
  }
}

// ------------------------------------------------- history across encode calls

struct Encoder {
  ac3_krn_handle *h;
  Encoder(int rate, int kbps, int channels) : h(ac3_Krn_init_encoder(rate, kbps, channels)) {}
  ~Encoder() { ac3_Krn_stop_encoder(&h); }
  Encoder(const Encoder &) = delete;
  Encoder &operator=(const Encoder &) = delete;
};

// After every call, successful or not, each coded channel's history holds the
// last 256 samples of that channel in the call; the rows of absent channels
// stay zero.
void expect_history_is_tail(const ac3_krn_handle *h, const std::vector<int16_t> &frame,
                            int channels) {
  for (int ch = 0; ch < 6; ++ch)
    for (int i = 0; i < 256; ++i) {
      const int16_t expected = ch < channels ? frame[size_t(1280 + i) * channels + ch] : 0;
      ASSERT_EQ(h->state->prev_samples[ch][i], expected) << "channel " << ch << " entry " << i;
    }
}

// A pure tone per channel at a moderate level.
std::vector<int16_t> tone_frame(int channels, int frame_index) {
  std::vector<int16_t> v(size_t(1536) * channels);
  for (int i = 0; i < 1536; ++i)
    for (int ch = 0; ch < channels; ++ch)
      v[size_t(i) * channels + ch] =
          static_cast<int16_t>(3000 * std::sin(0.02 * (ch + 1) * (frame_index * 1536 + i)));
  return v;
}

TEST(HistoryTest, OpenStartsFromZeroHistory) {
  Encoder e(48000, 192, 6);
  ASSERT_NE(e.h, nullptr);
  for (int ch = 0; ch < 6; ++ch)
    for (int i = 0; i < 256; ++i) ASSERT_EQ(e.h->state->prev_samples[ch][i], 0);
}

// The result and bytes of one call on a fresh encoder that is given a history
// (null: zeros) and a coarse SNR offset, the only other value carried between
// frames.
struct CallResult {
  int32_t result;
  std::vector<uint8_t> out;  // the whole buffer, filled with 0xa5 before the call
};
CallResult encode_with_history(int rate, int kbps, int channels, const int16_t *history_frame,
                               int32_t csnroffst, const std::vector<int16_t> &frame) {
  Encoder fresh(rate, kbps, channels);
  for (int ch = 0; ch < channels; ++ch)
    for (int i = 0; i < 256; ++i)
      fresh.h->state->prev_samples[ch][i] =
          history_frame ? history_frame[size_t(1280 + i) * channels + ch] : 0;
  fresh.h->state->csnroffst = csnroffst;
  CallResult c{0, std::vector<uint8_t>(AC3_KRN_MAX_FRAME_BYTES, 0xa5)};
  c.result = ac3_Krn_encode_frame(fresh.h, c.out.data(), AC3_KRN_MAX_FRAME_BYTES, frame.data());
  return c;
}

bool untouched(const std::vector<uint8_t> &out) {
  return std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xa5; });
}

// Encodes `frames` in sequence on one encoder. Every call must give the result
// and bytes of a fresh encoder that holds the tail of the previous frame as
// its history (zeros before the first frame) and the same coarse SNR offset.
// When the previous frame's tail is not silent, a fresh encoder with a zero
// history must give other bytes, so the comparison shows that the history is
// used. A failed call leaves the output untouched.
std::vector<CallResult> encode_checking_history(int rate, int kbps, int channels,
                                                const std::vector<std::vector<int16_t>> &frames) {
  Encoder e(rate, kbps, channels);
  EXPECT_NE(e.h, nullptr);
  std::vector<CallResult> results;
  if (!e.h) return results;
  const int16_t *previous = nullptr;
  for (const std::vector<int16_t> &frame : frames) {
    SCOPED_TRACE("frame " + std::to_string(results.size()));
    const int32_t csnroffst = e.h->state->csnroffst;
    const CallResult expected =
        encode_with_history(rate, kbps, channels, previous, csnroffst, frame);
    CallResult got{0, std::vector<uint8_t>(AC3_KRN_MAX_FRAME_BYTES, 0xa5)};
    got.result = ac3_Krn_encode_frame(e.h, got.out.data(), AC3_KRN_MAX_FRAME_BYTES, frame.data());
    EXPECT_EQ(got.result, expected.result);
    EXPECT_EQ(got.out, expected.out);
    if (got.result < 0) {
      EXPECT_TRUE(untouched(got.out));
    }
    if (previous && got.result > 0) {
      const CallResult zero = encode_with_history(rate, kbps, channels, nullptr, csnroffst, frame);
      if (zero.result > 0) {
        EXPECT_NE(zero.out, got.out) << "the history made no difference";
      }
    }
    expect_history_is_tail(e.h, frame, channels);
    results.push_back(std::move(got));
    previous = frame.data();
  }
  return results;
}

TEST(HistoryTest, ContinuesAcrossSuccessfulCalls) {
  std::vector<std::vector<int16_t>> frames;
  for (int f = 0; f < 4; ++f) frames.push_back(tone_frame(2, f));
  frames.push_back(random_samples(1536 * 2, 8, 8000));
  for (const CallResult &r : encode_checking_history(48000, 192, 2, frames)) EXPECT_GT(r.result, 0);
}

// 2 channels at 40 kbit/s cannot code full-scale noise, but can code quiet
// noise. The failed calls still consume their samples: the quiet tail of the
// second loud frame is the history of the next, successful frame.
TEST(HistoryTest, ContinuesAcrossFailedCalls) {
  std::vector<int16_t> loud_then_quiet = random_samples(1536 * 2, 3);
  const std::vector<int16_t> quiet_tail = random_samples(256 * 2, 4, 100);
  std::copy(quiet_tail.begin(), quiet_tail.end(), loud_then_quiet.begin() + 1280 * 2);
  const std::vector<std::vector<int16_t>> frames = {
      random_samples(1536 * 2, 1, 100), random_samples(1536 * 2, 2), loud_then_quiet,
      random_samples(1536 * 2, 5, 100), random_samples(1536 * 2, 6, 100)};
  const std::vector<CallResult> results = encode_checking_history(48000, 40, 2, frames);
  ASSERT_EQ(results.size(), frames.size());
  const int32_t expected[] = {160, -1, -1, 160, 160};
  for (size_t f = 0; f < frames.size(); ++f)
    EXPECT_EQ(results[f].result, expected[f]) << "frame " << f;
}

// 6 channels at 32 kbit/s fit no frame at all; the history still moves on at
// every call.
TEST(HistoryTest, AdvancesWhenEveryCallFails) {
  std::vector<std::vector<int16_t>> frames;
  for (int f = 0; f < 3; ++f) frames.push_back(random_samples(1536 * 6, 40 + f, 4000));
  for (const CallResult &r : encode_checking_history(48000, 32, 6, frames)) EXPECT_EQ(r.result, -1);
}

}  // namespace
