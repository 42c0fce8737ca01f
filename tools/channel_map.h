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
// The layouts and the mixes of the others (2.1, 3.1, 4.1, 2/1, 3/1, and
// 7.1, 6.1 and the like folded down) are the host layer's
// (channel_layouts.h); this file reads WAV speaker bits into them.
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
  // Mixed: encoder channel i is the sum over file channels j of
  // mix[i][j] times channel j, and source is the identity. Empty otherwise.
  std::vector<std::vector<double>> mix;
  std::string input_name;  // mixed: the file's layout, e.g. "7.1 (FL FR FC LFE BL BR SL SR)"

  bool mixed() const { return !mix.empty(); }
  // Mixed from more channels than the encoder takes.
  bool folded() const { return mixed() && input_channels > channels; }
  // How a mixed layout becomes the encoder's: "folded down to" or "coded as".
  const char *how() const { return folded() ? "folded down to" : "coded as"; }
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
