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
#include <cstddef>
#include <cstdint>
#include <optional>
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

// Whether a side pair (SL SR) may stand in for the back pair of a layout
// with these speakers: they have a back pair and no side pair.
bool side_pair_stands_in(std::span<const Speaker> speakers);
// A back surround as the side speaker that may stand in for it; any other
// speaker as it is.
Speaker as_side(Speaker s);

// The usual short name of a speaker: FL, FR, FC, LFE, BL, BR, BC, SL, SR.
const char *speaker_name(Speaker s);

// The layouts for messages: "mono (FC), stereo (FL FR), ..., 3/2+LFE (FL FR
// FC LFE BL BR)", each layout's speakers in interleaved order and named by
// `name`, so that a host can use its own names.
std::string layouts_text(const char *(*name)(Speaker) = speaker_name);

// The input layouts coded in one of the encoder's layouts by mixing, with
// the speakers of each in interleaved order (the 6.1 layouts with a side
// pair among them, which stand in for the back pair):
//
//   input  speakers                 coded as  Ls, Rs
//   2.1    FL FR LFE                3/2+LFE   silent (C silent too)
//   3.1    FL FR FC LFE             3/2+LFE   silent
//   4.1    FL FR LFE BL BR          3/2+LFE   BL, BR (C silent)
//   2/1    FL FR BC                 2/2       0.7071 BC each
//   3/1    FL FR FC BC              3/2       0.7071 BC each
//   7.1    FL FR FC LFE BL BR SL SR 3/2+LFE   0.7071 BL + 0.7071 SL, ...
//   7.0    the same without LFE     3/2
//   6.1    FL FR FC LFE BL BR BC    3/2+LFE   BL + 0.7071 BC, BR + 0.7071 BC
//   6.0    the same without LFE     3/2
//
// L, C, R and LFE pass unchanged where the input has them. 0.7071 is -3 dB:
// a back centre goes into both surrounds at that level, and two pairs
// share one at it.
struct MixedLayout {
  const char *name;  // "2.1"
  unsigned channels;
  std::array<Speaker, 8> speakers;
  unsigned coded;  // the channel count of the encoder layout it is coded in
  // The gain of each speaker (by Speaker) in each encoder channel.
  std::array<std::array<double, 9>, 6> gain;
};
std::span<const MixedLayout> mixed_layouts();

// The mixed layouts for messages: "2.1 (FL FR LFE) as 3/2+LFE, ..., 6.0
// (FL FR FC BL BR BC) as 3/2", speakers named by `name`.
std::string mixed_layouts_text(const char *(*name)(Speaker) = speaker_name);

// How a host's input channels become the encoder's.
struct LayoutMatch {
  const ChannelLayout *coded;  // the encoder layout
  const char *input;           // the input's layout: "2.1", "7.1"; coded->name for its own
  unsigned input_channels;
  // Each encoder channel is one input channel, unchanged: encoder channel i
  // is input channel source[i]. A host hands `source` to the stream.
  bool direct;
  std::array<uint8_t, 6> source;
  // Otherwise encoder channel i is the sum over input channels j of
  // mix[i][j] times channel j (always filled in).
  std::array<std::array<double, 8>, 6> mix;
  // Whether the input has more channels than the encoder layout.
  bool folded() const { return input_channels > coded->channels; }
};

// The match for input channels that carry the given speakers, in their
// interleaved order: an encoder layout (any one speaker is mono; side
// speakers stand in for the back pair), or a mixed layout. Nothing when a
// speaker repeats or the speakers are no layout here.
std::optional<LayoutMatch> match_layout(std::span<const Speaker> input);

// Makes `frames` frames of the encoder's channels (A/52 order,
// m.coded->channels each) from interleaved input (m.input_channels each) by
// the match's mix, in double precision, rounded to nearest (halves to even)
// and clipped to 16 bits: the same values as mixing full-scale doubles and
// rounding the result to 16 bits.
void remix(const LayoutMatch &m, const int16_t *in, size_t frames, int16_t *out);

}  // namespace ac3host

#endif
