// SPDX-License-Identifier: BSD-2-Clause
// The stream a host opens for what its user asked: one rule for ac3enc, the
// GStreamer element and the ALSA plugin.
//
// A host knows the input's sample rate and channel count and what the user
// asked for the bit rate (0: the default). open_stream() checks the three,
// picks the default bit rate for the rate and channel count when none was
// asked, and opens the FrameStream; or it says in one line what is wrong and
// how to mend it:
//
//   ac3host::StreamError error;
//   auto stream = ac3host::open_stream({rate, channels, kbps, source}, &error);
//   if (!stream) fail(error.message);
#ifndef AC3HOST_STREAM_CHOICE_H
#define AC3HOST_STREAM_CHOICE_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "frame_stream.h"

namespace ac3host {

struct StreamRequest {
  uint32_t sample_rate = 48000;
  unsigned channels = 2;
  int kbps = 0;  // 0: the default for the rate and channel count
  // Encoder channel i takes input channel source[i] (see StreamConfig).
  std::array<uint8_t, 6> source = {0, 1, 2, 3, 4, 5};
};

struct StreamError {
  enum Kind {
    kNone,
    kRate,      // not an AC-3 sample rate
    kChannels,  // not 1 to 6 channels
    kBitRate,   // not an AC-3 bit rate at that sample rate
    kNoFit,     // not even a frame of silence fits the bit rate
    kOther,     // a bad channel map, or out of memory
  } kind = kNone;
  std::string message;
};

// The configuration of the stream for a request: the request with the bit
// rate chosen; nothing, and the error, for a rate, channel count or bit rate
// that the encoder does not take. Whether a frame fits is not checked here.
std::optional<StreamConfig> choose_stream(const StreamRequest &request, StreamError *error);

// choose_stream(), then FrameStream::open(): the stream, or nothing and the
// error, a frame that does not fit even as silence included.
std::optional<FrameStream> open_stream(const StreamRequest &request, StreamError *error);

// The same checks as open_stream() without keeping a stream: the error, or
// kNone when a stream would open.
StreamError check_stream(const StreamRequest &request);

}  // namespace ac3host

#endif
