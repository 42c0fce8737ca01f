// SPDX-License-Identifier: BSD-2-Clause
// The one rule by which ac3enc, the GStreamer element and the ALSA plugin
// choose the stream for what their user asked: the default bit rate, and
// the kind and message of each refusal.
#include "stream_choice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "stream_params.h"

namespace {

using ac3host::StreamError;

TEST(StreamChoice, PicksTheDefaultOrChecksTheAskedBitRate) {
  struct Case {
    uint32_t rate;
    unsigned channels;
    int kbps;
    StreamError::Kind kind;
    int chosen;           // the bit rate of the stream, when it opens
    const char *message;  // the start of the message, when it does not
  };
  const Case cases[] = {
      {48000, 6, 0, StreamError::kNone, 448, ""},
      {48000, 1, 0, StreamError::kNone, 96, ""},
      {22050, 2, 0, StreamError::kNone, 96, ""},
      {8000, 4, 0, StreamError::kNone, 80, ""},
      {44100, 2, 640, StreamError::kNone, 640, ""},
      {96000, 2, 0, StreamError::kRate, 0, "96000 Hz is not an AC-3 sample rate (48000, 44100"},
      {48000, 7, 0, StreamError::kChannels, 0, "7 channels: AC-3 carries 1 to 6 channels"},
      {48000, 0, 0, StreamError::kChannels, 0, "0 channels"},
      {24000, 2, 640, StreamError::kBitRate, 0,
       "640 kbit/s is not an AC-3 bit rate at 24000 Hz (valid: 16 20 24"},
      {48000, 2, 100, StreamError::kBitRate, 0, "100 kbit/s is not an AC-3 bit rate at 48000 Hz"},
      {48000, 6, 32, StreamError::kNoFit, 0,
       "6 channels do not fit 32 kbit/s, not even silence; the lowest bit rate"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                 std::to_string(c.kbps) + " kbit/s");
    StreamError error;
    const auto stream = ac3host::open_stream({c.rate, c.channels, c.kbps}, &error);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(stream.has_value(), c.kind == StreamError::kNone);
    if (stream) {
      EXPECT_EQ(stream->config().kbps, c.chosen);
      EXPECT_EQ(stream->config().sample_rate, c.rate);
    } else {
      EXPECT_EQ(error.message.rfind(c.message, 0), 0u) << error.message;
    }
    // The check without a stream agrees.
    const StreamError checked = ac3host::check_stream({c.rate, c.channels, c.kbps});
    EXPECT_EQ(checked.kind, c.kind);
    EXPECT_EQ(checked.message, error.message);
  }
}

TEST(StreamChoice, KeepsTheChannelMap) {
  StreamError error;
  const auto stream = ac3host::open_stream({48000, 3, 0, {2, 0, 1}}, &error);
  ASSERT_TRUE(stream) << error.message;
  EXPECT_EQ(stream->config().source[0], 2);
  EXPECT_EQ(stream->config().source[2], 1);
  EXPECT_FALSE(ac3host::open_stream({48000, 2, 0, {0, 2}}, &error));
  EXPECT_EQ(error.kind, StreamError::kOther);
}

// The README and the man page give the default bit rates in prose; they
// must be the ones the rule picks.
TEST(StreamChoice, DocumentsGiveTheDefaultBitRates) {
  std::string readme = "at 48/44.1/32 kHz: ", man = "at the full rates ";
  for (unsigned ch = 1; ch <= 6; ++ch) {
    const std::string kbps = std::to_string(ac3host::default_bit_rate(48000, ch));
    readme += kbps + (ch < 5 ? ", " : ch == 5 ? " and " : " kbit/s for 1 to 6 channels");
    man += kbps + (ch == 1 ? " for 1\nchannel, " : " for " + std::to_string(ch)) +
           (ch == 6   ? ""
            : ch == 1 ? ""
            : ch == 5 ? " and "
                      : ", ");
  }
  for (const auto &[path, text] : {std::pair{AC3KRN_README, readme}, {AC3KRN_MAN_PAGE, man}}) {
    std::ifstream f(path);
    const std::string doc((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(doc.find(text), std::string::npos) << path << " does not say: " << text;
  }
}

}  // namespace
