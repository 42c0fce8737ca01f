// SPDX-License-Identifier: BSD-2-Clause
// The layouts every host takes: which speakers match which layout, and the
// 16-bit mix of the layouts the encoder does not code as they are, at its
// extremes (silence where the input has no speaker, -3 dB rounding,
// clipping of two full-scale surrounds in one).
#include "channel_layouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using ac3host::LayoutMatch;
using ac3host::Speaker;
using enum ac3host::Speaker;

TEST(ChannelLayouts, MatchesEachLayoutAndRefusesTheRest) {
  struct Case {
    std::vector<Speaker> speakers;
    const char *input;  // nullptr: refused
    const char *coded;
    bool direct;
  } cases[] = {
      {{FL}, "mono", "mono", true},
      {{BC}, "mono", "mono", true},
      {{FL, FR, FC, LFE, SL, SR}, "3/2+LFE", "3/2+LFE", true},
      {{FL, FR, LFE}, "2.1", "3/2+LFE", false},
      {{FL, FR, LFE, SL, SR}, "4.1", "3/2+LFE", false},
      {{FL, FR, BC}, "2/1", "2/2", false},
      {{FL, FR, FC, LFE, BC, SL, SR}, "6.1", "3/2+LFE", false},
      {{FL, FR, FC, BL, BR, BC}, "6.0", "3/2", false},
      {{FL, FR, FC, LFE, BL, BR, SL, SR}, "7.1", "3/2+LFE", false},
      // The same speakers in another order match the same layout.
      {{LFE, FR, FL}, "2.1", "3/2+LFE", false},
      {{FL, FR, LFE, BC}, nullptr, nullptr, false},
      {{FL, FR, BL, BR, SL, SR}, nullptr, nullptr, false},  // two pairs, no centre
      {{FL, FL}, nullptr, nullptr, false},
      {{}, nullptr, nullptr, false},
  };
  for (const Case &c : cases) {
    std::string shown;
    for (Speaker s : c.speakers) shown += std::string(ac3host::speaker_name(s)) + " ";
    SCOPED_TRACE(shown);
    const std::optional<LayoutMatch> m = ac3host::match_layout(c.speakers);
    if (!c.input) {
      EXPECT_FALSE(m);
      continue;
    }
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->input, c.input);
    EXPECT_STREQ(m->coded->name, c.coded);
    EXPECT_EQ(m->direct, c.direct);
    EXPECT_EQ(m->input_channels, c.speakers.size());
  }
  // Side speakers stand in for the back pair of a direct layout: each
  // encoder channel names the input channel of its speaker.
  const std::optional<LayoutMatch> sides = ac3host::match_layout(std::vector{FL, FR, SL, SR, FC});
  ASSERT_TRUE(sides);
  EXPECT_EQ(sides->source, (std::array<uint8_t, 6>{0, 4, 1, 2, 3, 0}));
}

TEST(ChannelLayouts, RemixRoundsAndClipsAsTheDoubleMixDoes) {
  constexpr int16_t hi = std::numeric_limits<int16_t>::max(),
                    lo = std::numeric_limits<int16_t>::min();
  struct Case {
    const char *name;
    std::vector<Speaker> speakers;
    std::vector<int16_t> in;    // one frame
    std::vector<int16_t> want;  // the encoder's channels in A/52 order
  } cases[] = {
      // C, Ls and Rs silent.
      {"2.1", {FL, FR, LFE}, {hi, lo, -7}, {hi, 0, lo, 0, 0, -7}},
      // 0.70710678 BC: 23169.77 and -23170.48.
      {"2/1 up", {FL, FR, BC}, {1, 2, hi}, {1, 2, 23170, 23170}},
      {"2/1 down", {FL, FR, BC}, {1, 2, lo}, {1, 2, -23170, -23170}},
      // 0.7071 (BL + SL) beyond full scale clips.
      {"7.1 clipped",
       {FL, FR, FC, LFE, BL, BR, SL, SR},
       {0, 0, 0, 0, hi, lo, hi, lo},
       {0, 0, 0, hi, lo, 0}},
      // SL + 0.7071 BC = 100 + 70.71, SR + 0.7071 BC = -100 + 70.71.
      {"6.1", {FL, FR, FC, LFE, BC, SL, SR}, {5, 6, 7, 8, 100, 100, -100}, {5, 7, 6, 171, -29, 8}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<LayoutMatch> m = ac3host::match_layout(c.speakers);
    ASSERT_TRUE(m);
    std::vector<int16_t> out(m->coded->channels, 12345);
    ac3host::remix(*m, c.in.data(), 1, out.data());
    EXPECT_EQ(out, c.want);
  }
}

}  // namespace
