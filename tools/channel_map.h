// From the channel order of a WAV file to the order the encoder takes.
//
// A WAV file stores its channels in the order of the speaker bits of its
// channel mask (front left, front right, front centre, LFE, back left, back
// right, ..., side left, side right); without a mask the usual layout for the
// channel count applies. The encoder takes C / L R / L C R / L R Ls Rs /
// L C R Ls Rs / L C R Ls Rs LFE.
#ifndef AC3ENC_CHANNEL_MAP_H
#define AC3ENC_CHANNEL_MAP_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace ac3enc {

class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChannelMap {
  unsigned channels = 0;             // the same in the file and for the encoder
  std::array<unsigned, 6> source{};  // encoder channel i comes from file channel source[i]
  const char *name = "";             // e.g. "3/2+LFE"
  const char *order = "";            // encoder order, e.g. "L C R Ls Rs LFE"
};

// The map for a file of `channels` channels with the given mask (none: the
// default layout for the count). Throws LayoutError naming the layout found.
ChannelMap map_channels(unsigned channels, std::optional<uint32_t> mask);

// Speaker names of a WAV channel mask, e.g. "FL FR FC LFE".
std::string describe_mask(uint32_t mask);

// The supported layouts, for help texts.
const char *supported_layouts_text();

}  // namespace ac3enc

#endif
