// SPDX-License-Identifier: BSD-2-Clause
// The encoder's SNR offset search, priced by levels, against the search by
// full trials, frame by frame and at every CPU level. Both must give the
// same result and the same trials with the same spare bits, and when a frame
// fits, the same offsets, spare bits and bap in every row. The inputs are
// the coded exponents that the frame loop's stages make of varied material,
// at every channel count and sample-rate family and at bit rates from roomy
// to too small, plus synthetic exponent rows at the edges of their range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "api/handle.h"
#include "bitalloc/snr_search.h"
#include "bitstream/frame_syntax.h"
#include "cpu_levels.h"
#include "encoder/encoder.h"
#include "encoder/frame.h"
#include "exponents/exponents.h"

namespace {

struct TrialRecord {
  int32_t c, f, spare;
  bool operator==(const TrialRecord &o) const { return c == o.c && f == o.f && spare == o.spare; }
};

std::vector<TrialRecord> *g_trials = nullptr;

void record_trial(int32_t c, int32_t f, int32_t spare) { g_trials->push_back({c, f, spare}); }

// The search's inputs for one frame.
struct FrameInput {
  uint8_t coded_exp[36][256];
  int32_t overhead_bits;
};

struct Tally {
  int frames = 0;
  int failed = 0;
};

// Runs the search by levels, with the bit-allocation forms of every CPU
// level, and the search by trials from the coarse offset *csnroffst, and
// compares everything they leave. *csnroffst then takes the result, as the
// next frame of a stream would.
void compare_searches(const ac3_stream &s, int32_t *csnroffst, const FrameInput &in,
                      const std::string &where, Tally &tally) {
  static uint8_t ref_bap[36][256];
  static uint8_t fast_bap[36][256];
  std::vector<TrialRecord> ref_trials;
  std::vector<TrialRecord> fast_trials;
  ac3_search_result ref_out, fast_out;

  ac3_snr_trial_observer = record_trial;
  g_trials = &ref_trials;
  const int32_t ref =
      ac3_snr_search_by_trials(s, in.coded_exp, in.overhead_bits, *csnroffst, ref_bap, &ref_out);
  ++tally.frames;
  if (ref < 0) ++tally.failed;
  for (const cpu_levels::Level &level : cpu_levels::all()) {
    const std::string at = where + ", " + level.name;
    fast_trials.clear();
    g_trials = &fast_trials;
    const int32_t fast = ac3_snr_search(s, cpu_levels::dsp(level.flags).bitalloc, in.coded_exp,
                                        in.overhead_bits, *csnroffst, fast_bap, &fast_out);
    g_trials = nullptr;
    ASSERT_EQ(fast, ref) << at;
    ASSERT_EQ(fast_trials.size(), ref_trials.size()) << at;
    for (size_t i = 0; i < ref_trials.size(); ++i)
      ASSERT_EQ(fast_trials[i], ref_trials[i])
          << at << ", trial " << i << ": (" << fast_trials[i].c << ", " << fast_trials[i].f
          << ") spare " << fast_trials[i].spare << ", by trials (" << ref_trials[i].c << ", "
          << ref_trials[i].f << ") spare " << ref_trials[i].spare;
    ASSERT_EQ(std::memcmp(&fast_out.params, &ref_out.params, sizeof ref_out.params), 0) << at;
    ASSERT_EQ(fast_out.codes.floorcod, ref_out.codes.floorcod) << at;
    if (ref == 0) {
      ASSERT_EQ(fast_out.codes.csnroffst, ref_out.codes.csnroffst) << at;
      ASSERT_EQ(fast_out.spare_bits, ref_out.spare_bits) << at;
      for (int32_t ch = 0; ch < s.total_channels; ++ch) {
        ASSERT_EQ(fast_out.codes.fsnroffst[ch], ref_out.codes.fsnroffst[ch]) << at;
        ASSERT_EQ(fast_out.codes.fgaincod[ch], ref_out.codes.fgaincod[ch]) << at;
      }
      for (int32_t b = 0; b < 6; ++b)
        for (int32_t ch = 0; ch < s.total_channels; ++ch)
          for (int32_t i = 0; i < s.endmant[ch]; ++i)
            ASSERT_EQ(fast_bap[b * 6 + ch][i], ref_bap[b * 6 + ch][i])
                << at << ", block " << b << ", channel " << ch << ", bin " << i;
    }
    g_trials = &ref_trials;
  }
  ac3_snr_trial_observer = nullptr;
  g_trials = nullptr;
  if (ref == 0) *csnroffst = ref_out.codes.csnroffst;
}

// One frame of material of a kind chosen per frame: noise at several
// levels, tones, silence, a burst in one block, a sweep, or tones over
// noise. Channels differ in seed and level.
void make_material(std::mt19937 &rng, int32_t channels, std::vector<int16_t> &pcm) {
  constexpr double kPi = 3.14159265358979323846;
  pcm.assign(static_cast<size_t>(1536 * channels), 0);
  const int kind = static_cast<int>(rng() % 6);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int32_t ch = 0; ch < channels; ++ch) {
    const double level = std::pow(10.0, -static_cast<double>(rng() % 70) / 20.0) * 32767.0;
    const double f1 = 20.0 + (rng() % 10000) / 10000.0 * 0.2;
    const double f2 = (rng() % 10000) / 10000.0 * 0.45;
    const int burst_at = static_cast<int>(rng() % 1536);
    for (int32_t i = 0; i < 1536; ++i) {
      double v = 0.0;
      switch (kind) {
        case 0:
          v = unit(rng);
          break;
        case 1:
          v = 0.7 * std::sin(2 * kPi * f2 * i) + 0.3 * std::sin(2 * kPi * f1 / 100.0 * i);
          break;
        case 2:
          v = 0.0;
          break;
        case 3:
          v = (i >= burst_at && i < burst_at + 128) ? unit(rng) : 0.0;
          break;
        case 4:
          v = std::sin(2 * kPi * (0.001 + 0.45 * i / 1536.0) * i / 2.0);
          break;
        default:
          v = 0.8 * std::sin(2 * kPi * f2 * i) + 0.05 * unit(rng);
          break;
      }
      pcm[static_cast<size_t>(i * channels + ch)] =
          static_cast<int16_t>(std::clamp(std::lrint(v * level), -32768L, 32767L));
    }
  }
}

struct StreamCase {
  int32_t rate;
  int32_t kbps;
  int32_t channels;
};

// Real coded exponents, made by the frame loop's analysis and exponent
// stages.
TEST(SnrEquivalenceTest, EncoderExponents) {
  std::vector<StreamCase> cases;
  const int32_t rates[3] = {48000, 22050, 8000};  // rate_shift 0, 1, 2
  for (int32_t rs = 0; rs < 3; ++rs)
    for (int32_t channels = 1; channels <= 6; ++channels)
      for (int32_t kbps : {32, 192, 640}) cases.push_back({rates[rs], kbps >> rs, channels});
  std::mt19937 rng(2024);
  std::vector<int16_t> pcm;
  static ac3_frame_work work;
  static FrameInput in;
  Tally tally;
  for (const StreamCase &c : cases) {
    ac3_krn_handle *h = ac3_Krn_init_encoder(c.rate, c.kbps, c.channels);
    ASSERT_NE(h, nullptr) << c.rate << " " << c.kbps << " " << c.channels;
    ac3_encoder_state *s = h->state;
    const ac3_stream &st = s->stream;
    for (int frame = 0; frame < 40; ++frame) {
      make_material(rng, c.channels, pcm);
      ac3_stage_analyse(s, &work, pcm.data());
      ac3_stage_exponents(*s, &work);
      in.overhead_bits = ac3_stage_overhead(*s, work);
      std::memcpy(in.coded_exp, work.coded_exp, sizeof in.coded_exp);
      compare_searches(st, &s->csnroffst, in,
                       std::to_string(c.rate) + " Hz, " + std::to_string(c.kbps) + " kbit/s, " +
                           std::to_string(c.channels) + " channels, frame " + std::to_string(frame),
                       tally);
      if (HasFatalFailure()) break;
    }
    ac3_Krn_stop_encoder(&h);
    if (HasFatalFailure()) return;
  }
  // The material must reach both outcomes of the search.
  EXPECT_GT(tally.failed, 0);
  EXPECT_GT(tally.frames - tally.failed, tally.frames / 2);
}

// A row of coded exponents as the exponent stage can produce: a first value
// of at most 15, then groups of 1, 2 or 4 bins that step by at most 2,
// drawn towards the ends of the range now and then.
void synthetic_row(std::mt19937 &rng, int32_t end, int32_t group, uint8_t *row) {
  int v = static_cast<int>(rng() % 16);
  row[0] = static_cast<uint8_t>(v);
  const int pull = static_cast<int>(rng() % 3);  // 0: none, 1: towards 0, 2: towards 24
  for (int32_t i = 1; i < end; i += group) {
    int step = static_cast<int>(rng() % 5) - 2;
    if (pull == 1 && rng() % 2) step = -2;
    if (pull == 2 && rng() % 2) step = 2;
    v = std::clamp(v + step, 0, 24);
    for (int32_t j = i; j < std::min<int32_t>(end, i + group); ++j)
      row[j] = static_cast<uint8_t>(v);
  }
}

// Synthetic exponents with reuse patterns of every shape, stored offsets
// anywhere in 0 .. 63 and overheads from the frame's own to more than the
// frame holds.
TEST(SnrEquivalenceTest, SyntheticExponents) {
  std::mt19937 rng(99);
  static FrameInput in;
  Tally tally;
  const StreamCase cases[] = {{48000, 448, 6}, {44100, 192, 2}, {32000, 96, 1},
                              {24000, 128, 5}, {11025, 48, 3},  {16000, 160, 4}};
  for (const StreamCase &c : cases) {
    ac3_krn_handle *h = ac3_Krn_init_encoder(c.rate, c.kbps, c.channels);
    ASSERT_NE(h, nullptr);
    const ac3_stream &s = h->state->stream;
    const int32_t frame_bits = s.frame_words * 16;
    uint8_t expstr[6][6];
    for (int frame = 0; frame < 150; ++frame) {
      for (int32_t ch = 0; ch < c.channels; ++ch) {
        const bool lfe = ch == s.lfe_index;
        for (int32_t b = 0; b < 6;) {
          const int32_t run = 1 + static_cast<int32_t>(rng() % (6 - b));
          const int32_t group = lfe ? 1 : run == 1 ? 4 : run <= 3 ? 2 : 1;
          uint8_t *first = in.coded_exp[b * 6 + ch];
          std::memset(first, 0xEE, 256);
          synthetic_row(rng, s.endmant[ch], group, first);
          expstr[b][ch] = lfe ? kExpD15 : group == 1 ? kExpD15 : group == 2 ? kExpD25 : kExpD45;
          for (int32_t k = b + 1; k < b + run; ++k) {
            std::memcpy(in.coded_exp[k * 6 + ch], first, 256);
            expstr[k][ch] = kExpReuse;
          }
          b += run;
        }
      }
      // The frame's own overhead plus anything up to the whole frame.
      in.overhead_bits = ac3_frame_overhead_bits(s, expstr, in.coded_exp) +
                         static_cast<int32_t>(rng() % static_cast<uint32_t>(frame_bits));
      int32_t csnroffst = static_cast<int32_t>(rng() % 64);
      compare_searches(s, &csnroffst, in,
                       std::to_string(c.channels) + " channels, frame " + std::to_string(frame),
                       tally);
      if (HasFatalFailure()) break;
    }
    ac3_Krn_stop_encoder(&h);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.failed, 0);
  EXPECT_GT(tally.frames - tally.failed, 0);
}

// Frames the pricing by levels does not cover go to the search by trials
// whole (an exponent above 24), and frames with a new, rough row in every
// block of every channel, the most distinct rows a frame can have, are
// priced by levels.
TEST(SnrEquivalenceTest, FramesOutsideTheFastPricing) {
  std::mt19937 rng(5);
  static FrameInput in;
  Tally tally;
  ac3_krn_handle *h = ac3_Krn_init_encoder(48000, 640, 6);
  ASSERT_NE(h, nullptr);
  const ac3_stream &s = h->state->stream;
  for (int frame = 0; frame < 20; ++frame) {
    for (int32_t r = 0; r < 36; ++r)
      for (int32_t i = 0; i < 256; ++i) in.coded_exp[r][i] = static_cast<uint8_t>(rng() % 20);
    if (frame % 2) in.coded_exp[(frame % 6) * 6 + frame % 5][frame * 7] = 25;
    // The side information of 3/2 + LFE with new exponents in every block
    // (as in the overhead test) and up to 4095 bits of exponents.
    in.overhead_bits = 349 + 5 * 40 + static_cast<int32_t>(rng() % 4096);
    int32_t csnroffst = static_cast<int32_t>(rng() % 64);
    compare_searches(s, &csnroffst, in, "frame " + std::to_string(frame), tally);
    if (HasFatalFailure()) break;
  }
  ac3_Krn_stop_encoder(&h);
}

}  // namespace
