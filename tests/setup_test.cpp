// SPDX-License-Identifier: BSD-2-Clause
// Opening an encoder: which parameters are accepted and the stream settings
// derived from them, and the order of the parameter checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "ac3krn.h"
#include "api/alloc.h"
#include "api/handle.h"
#include "encoder/encoder.h"

namespace {

// The A/52 stream parameters, written out by hand: the nine sample rates
// with their fscod and the number of halvings of the base rate, the bit
// rates each halving allows, the frame length in 16-bit words of every
// (fscod, bit-rate index), and the channel layouts.
struct RateRow {
  int rate, fscod, rate_shift;
};
constexpr RateRow kRates[] = {
    {48000, 0, 0}, {44100, 1, 0}, {32000, 2, 0}, {24000, 0, 1}, {22050, 1, 1},
    {16000, 2, 1}, {12000, 0, 2}, {11025, 1, 2}, {8000, 2, 2},
};

constexpr int kBitRates[3][19] = {
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640},
    {16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 288, 320},
    {8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

constexpr int kFrameWords[3][19] = {
    {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024, 1152, 1280},
    {69, 87, 104, 121, 139, 174, 208, 243, 278, 348, 417, 487, 557, 696, 835, 975, 1114, 1253,
     1393},
    {96, 120, 144, 168, 192, 240, 288, 336, 384, 480, 576, 672, 768, 960, 1152, 1344, 1536, 1728,
     1920},
};

struct LayoutRow {
  int acmod, lfeon, nfchans, lfe_index;
};
constexpr LayoutRow kLayouts[6] = {
    {1, 0, 1, -1}, {2, 0, 2, -1}, {3, 0, 3, -1}, {6, 0, 4, -1}, {7, 0, 5, -1}, {7, 1, 5, 5},
};

// Tried in every combination: all supported values and their near misses.
constexpr int kTriedRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                               32000, 44100, 48000, 96000, 0,     -48000};
constexpr int kTriedBitRates[] = {0,   8,   10,  12,  14,  16,  20,  24,  28,  32,   40,
                                  48,  56,  64,  80,  96,  100, 112, 128, 144, 160,  192,
                                  224, 256, 288, 320, 384, 448, 512, 576, 640, 1000, -192};

const RateRow *find_rate(int rate) {
  for (const RateRow &r : kRates)
    if (r.rate == rate) return &r;
  return nullptr;
}

int find_bit_rate(int rate_shift, int kbps) {
  const int *list = kBitRates[rate_shift];
  const int *it = std::find(list, list + 19, kbps);
  return it == list + 19 ? -1 : int(it - list);
}

class OpenMatrix : public ::testing::TestWithParam<int> {};

TEST_P(OpenMatrix, OpensExactlyTheSupportedCombinationsWithTheirSettings) {
  const int rate = GetParam();
  const RateRow *row = find_rate(rate);
  for (int kbps : kTriedBitRates) {
    for (int channels = -1; channels <= 7; ++channels) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(kbps) + " kbit/s, " +
                   std::to_string(channels) + " channels");
      const int index = row ? find_bit_rate(row->rate_shift, kbps) : -1;
      const bool supported = index >= 0 && channels >= 1 && channels <= 6;
      ac3_krn_handle *h = ac3_Krn_init_encoder(rate, kbps, channels);
      ASSERT_EQ(h != nullptr, supported);
      if (!h) continue;

      EXPECT_EQ(h->sample_rate, rate);
      EXPECT_EQ(h->bit_rate_bps, kbps * 1000);
      EXPECT_EQ(h->channel_count, channels);
      EXPECT_EQ(h->samples_per_frame, 1536);
      EXPECT_EQ(h->frame_counter, 0);
      EXPECT_EQ(h->codec, &ac3_codec_descriptor);
      EXPECT_EQ(h->codec_code, 0x15004);
      ASSERT_NE(h->frame_info, nullptr);
      EXPECT_EQ(h->frame_info->status_flag, 1);
      EXPECT_EQ(h->frame_info->sentinel64, INT64_MIN);

      const ac3_stream &s = h->state->stream;
      const LayoutRow &layout = kLayouts[channels - 1];
      EXPECT_EQ(s.acmod, layout.acmod);
      EXPECT_EQ(s.lfeon, layout.lfeon);
      EXPECT_EQ(s.nfchans, layout.nfchans);
      EXPECT_EQ(s.lfe_index, layout.lfe_index);
      EXPECT_EQ(s.total_channels, channels);
      EXPECT_EQ(s.fscod, row->fscod);
      EXPECT_EQ(s.rate_shift, row->rate_shift);
      EXPECT_EQ(s.bsid, 8 + row->rate_shift);
      EXPECT_EQ(s.bsmod, 0);
      EXPECT_EQ(s.frmsizecod, 2 * index);
      EXPECT_EQ(s.frame_words, kFrameWords[row->fscod][index]);
      EXPECT_EQ(s.frame_words_min, s.frame_words);
      for (int ch = 0; ch < 6; ++ch) {
        const bool full = ch < layout.nfchans;
        const bool lfe = ch == layout.lfe_index;
        EXPECT_EQ(s.chbwcod[ch], full ? 50 : 0) << "channel " << ch;
        EXPECT_EQ(s.endmant[ch], full ? 223 : lfe ? 7 : 0) << "channel " << ch;
      }
      // Nothing but the coarse offset is chosen before the first frame.
      EXPECT_EQ(h->state->csnroffst, 40);
      const auto *history = &h->state->prev_samples[0][0];
      EXPECT_TRUE(std::all_of(history, history + 6 * 256, [](int16_t v) { return v == 0; }));

      ASSERT_EQ(ac3_Krn_stop_encoder(&h), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SampleRates, OpenMatrix, ::testing::ValuesIn(kTriedRates),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return info.param < 0 ? "minus" + std::to_string(-info.param)
                                                 : std::to_string(info.param) + "Hz";
                         });

// The set-up checks the channel count, then the sample rate, then the bit
// rate; the first failure returns before anything later is derived. Called
// directly so that the state written up to the failure can be seen.
TEST(EncoderSetup, ChecksChannelsThenSampleRateThenBitRate) {
  struct Case {
    int channels, rate, bit_rate_bps;
    int result, acmod, bsid, frmsizecod, frame_words;
  };
  const Case cases[] = {
      {0, 96000, 100000, -1, 0, 0, 0, 0},  // all three bad: channels decide
      {7, 48000, 192000, -1, 0, 0, 0, 0},
      {-1, 48000, 192000, -1, 0, 0, 0, 0},         // n - 1 is taken unsigned
      {INT32_MIN, 48000, 192000, -1, 0, 0, 0, 0},  // ... without a signed overflow
      {INT32_MAX, 48000, 192000, -1, 0, 0, 0, 0},
      {2, 96000, 192000, -1, 2, 0, 0, 0},    // layout derived, rate refused
      {2, 48000, 100000, -1, 2, 8, 0, 0},    // rate derived, bit rate refused
      {2, 24000, 384000, -1, 2, 9, 0, 0},    // the halved list ends at 320
      {2, 48000, 192999, 0, 2, 8, 20, 384},  // bit/s truncate to 192 kbit/s
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch, " + std::to_string(c.rate) + " Hz, " +
                 std::to_string(c.bit_rate_bps) + " bit/s");
    auto state = std::make_unique<ac3_encoder_state>();
    EXPECT_EQ(ac3_encoder_setup(state.get(), c.rate, c.bit_rate_bps, c.channels), c.result);
    EXPECT_EQ(state->stream.acmod, c.acmod);
    EXPECT_EQ(state->stream.bsid, c.bsid);
    EXPECT_EQ(state->stream.frmsizecod, c.frmsizecod);
    EXPECT_EQ(state->stream.frame_words, c.frame_words);
    EXPECT_EQ(state->csnroffst, c.result == 0 ? 40 : 0);
  }
}

}  // namespace
