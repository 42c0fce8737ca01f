// SPDX-License-Identifier: BSD-2-Clause
// The channel layouts the encoder codes, one per channel count, for every
// host: their names, their A/52 order, and the speaker of each encoder
// channel.
//
// Each host names speakers in its own terms (WAV channel-mask bits,
// GStreamer positions, ALSA channel-map positions) and converts them to
// Speaker to find where each of its channels goes:
//
//   const ac3host::ChannelLayout &l = ac3host::channel_layout(channels);
//   for (unsigned i = 0; i < l.channels; ++i)
//     config.source[i] = index of the input channel that carries l.speakers[i];
#ifndef AC3HOST_CHANNEL_LAYOUTS_H
#define AC3HOST_CHANNEL_LAYOUTS_H

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace ac3host {

// Speakers, in the order in which WAV files and GStreamer interleave them.
enum class Speaker : uint8_t { FL, FR, FC, LFE, BL, BR, BC, SL, SR };

struct ChannelLayout {
  unsigned channels;
  const char *name;   // "3/2+LFE"
  const char *order;  // the encoder's channels: "L C R Ls Rs LFE"
  unsigned acmod;
  bool lfe;
  // The speaker of each encoder channel (A/52 order). Surrounds are back
  // speakers here; side speakers (SL SR) are taken in their place.
  std::array<Speaker, 6> speakers;
};

// The layouts for 1 to 6 channels, in that order.
std::span<const ChannelLayout> channel_layouts();
// The layout for a channel count from 1 to 6.
const ChannelLayout &channel_layout(unsigned channels);

// Whether the layout has a surround pair, which side speakers may carry.
bool has_surrounds(const ChannelLayout &layout);
// A back surround as the side speaker that may stand in for it; any other
// speaker as it is.
Speaker as_side(Speaker s);

// The usual short name of a speaker: FL, FR, FC, LFE, BL, BR, BC, SL, SR.
const char *speaker_name(Speaker s);

// The layouts for messages: "mono (FC), stereo (FL FR), ..., 3/2+LFE (FL FR
// FC LFE BL BR)", each layout's speakers in interleaved order and named by
// `name`, so that a host can use its own names.
std::string layouts_text(const char *(*name)(Speaker) = speaker_name);

}  // namespace ac3host

#endif
