#include "channel_map.h"

#include <bit>
#include <cstdio>

namespace ac3enc {

namespace {

// WAV speaker bits.
enum : uint32_t {
  FL = 0x1,
  FR = 0x2,
  FC = 0x4,
  LFE = 0x8,
  BL = 0x10,
  BR = 0x20,
  SL = 0x200,
  SR = 0x400,
};

const char *const kSpeakerNames[18] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                       "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

struct Layout {
  unsigned channels;
  const char *name;
  const char *order;
  uint32_t speakers[6];  // encoder order, by WAV speaker bit
};

// Surrounds are given as back speakers; side speakers are accepted instead.
const Layout kLayouts[] = {
    {1, "mono", "C", {FC}},
    {2, "stereo", "L R", {FL, FR}},
    {3, "3/0", "L C R", {FL, FC, FR}},
    {4, "2/2", "L R Ls Rs", {FL, FR, BL, BR}},
    {5, "3/2", "L C R Ls Rs", {FL, FC, FR, BL, BR}},
    {6, "3/2+LFE", "L C R Ls Rs LFE", {FL, FC, FR, BL, BR, LFE}},
};

// The layout a file without a mask has.
constexpr uint32_t kDefaultMask[7] = {0,
                                      FC,
                                      FL | FR,
                                      FL | FR | FC,
                                      FL | FR | BL | BR,
                                      FL | FR | FC | BL | BR,
                                      FL | FR | FC | LFE | BL | BR};

uint32_t layout_mask(const Layout &l) {
  uint32_t m = 0;
  for (unsigned i = 0; i < l.channels; ++i) m |= l.speakers[i];
  return m;
}

std::string hex_mask(uint32_t mask) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", mask);
  return buf;
}

}  // namespace

std::string describe_mask(uint32_t mask) {
  std::string s;
  for (unsigned bit = 0; bit < 32; ++bit) {
    if (!(mask & (uint32_t{1} << bit))) continue;
    if (!s.empty()) s += ' ';
    s += bit < 18 ? kSpeakerNames[bit] : "bit" + std::to_string(bit);
  }
  return s.empty() ? "no speakers" : s;
}

const char *supported_layouts_text() {
  return "mono (FC), stereo (FL FR), 3/0 (FL FR FC), 2/2 (FL FR BL BR), "
         "3/2 (FL FR FC BL BR), 3/2+LFE (FL FR FC LFE BL BR); "
         "side surrounds (SL SR) in place of BL BR";
}

ChannelMap map_channels(unsigned channels, std::optional<uint32_t> mask) {
  if (!mask) {
    if (channels == 0 || channels > 6)
      throw LayoutError(std::to_string(channels) +
                        " channels without a channel mask: no supported layout (1 to 6 "
                        "channels: " +
                        supported_layouts_text() + ")");
    mask = kDefaultMask[channels];
  }
  const unsigned speakers = static_cast<unsigned>(std::popcount(*mask));
  if (speakers != channels)
    throw LayoutError("channel mask " + hex_mask(*mask) + " (" + describe_mask(*mask) + ") names " +
                      std::to_string(speakers) + " speakers for " + std::to_string(channels) +
                      " channels");

  for (const Layout &l : kLayouts) {
    if (l.channels != channels) continue;
    uint32_t want = layout_mask(l);
    uint32_t sides = (want & (BL | BR)) ? (want & ~(BL | BR)) | SL | SR : want;
    if (*mask != want && *mask != sides) continue;
    ChannelMap m;
    m.channels = channels;
    m.name = l.name;
    m.order = l.order;
    for (unsigned i = 0; i < channels; ++i) {
      uint32_t bit = l.speakers[i];
      if (*mask == sides && bit == BL) bit = SL;
      if (*mask == sides && bit == BR) bit = SR;
      // A file channel's index is the number of mask bits below its own.
      m.source[i] = static_cast<unsigned>(std::popcount(*mask & (bit - 1)));
    }
    return m;
  }
  throw LayoutError("unsupported channel layout " + describe_mask(*mask) + " (mask " +
                    hex_mask(*mask) + ", " + std::to_string(channels) +
                    " channels); supported: " + supported_layouts_text());
}

}  // namespace ac3enc
