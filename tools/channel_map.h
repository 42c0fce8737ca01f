// SPDX-License-Identifier: BSD-2-Clause
// From the channel layout of the input to the channels the encoder takes.
//
// A WAV file stores its channels in the order of the speaker bits of its
// channel mask (front left, front right, front centre, LFE, back left, back
// right, ..., side left, side right); without a mask the usual layout for the
// channel count applies. Other containers give the speakers of their
// channels in their own order. The encoder takes C / L R / L C R / L R Ls Rs
// / L C R Ls Rs / L C R Ls Rs LFE.
//
// Layouts with two surround pairs, or a surround pair and a back centre
// (7.1, 6.1 and the like), are folded down to 3/2 (+LFE): L, C, R and LFE
// pass as they are; with side and back pairs each pair goes into Ls/Rs at
// -3 dB (Ls = 0.7071 SL + 0.7071 BL); a back centre goes into both Ls and Rs
// at -3 dB beside the one pair at full level (Ls = SL + 0.7071 BC).
#ifndef AC3ENC_CHANNEL_MAP_H
#define AC3ENC_CHANNEL_MAP_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ac3enc {

class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChannelMap {
  unsigned channels = 0;             // encoder channels
  unsigned input_channels = 0;       // channels in the file
  std::array<unsigned, 6> source{};  // unfolded: encoder channel i is file channel source[i]
  const char *name = "";             // the encoder's layout, e.g. "3/2+LFE"
  const char *order = "";            // encoder order, e.g. "L C R Ls Rs LFE"
  // Folded: encoder channel i is the sum over file channels j of
  // mix[i][j] times channel j, and source is the identity. Empty otherwise.
  std::vector<std::vector<double>> mix;
  std::string input_name;  // folded: the file's layout, e.g. "7.1 (FL FR FC LFE BL BR SL SR)"

  bool folded() const { return !mix.empty(); }
};

// The map for a file of `channels` channels with the given mask (none: the
// default layout for the count). Throws LayoutError naming the layout found
// and the layouts that work.
ChannelMap map_channels(unsigned channels, std::optional<uint32_t> mask);

// The map for a file whose channels, in order, are the given WAV speaker
// bits (one bit each). Throws LayoutError as above.
ChannelMap map_speakers(const std::vector<uint32_t> &speakers);

// Speaker names of a WAV channel mask, e.g. "FL FR FC LFE".
std::string describe_mask(uint32_t mask);

// The supported layouts, for help texts and refusals.
const char *supported_layouts_text();

}  // namespace ac3enc

#endif
