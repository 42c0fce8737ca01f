// SPDX-License-Identifier: BSD-2-Clause
#include "channel_layouts.h"

#include <algorithm>

#include "common/stream_tables.h"

namespace ac3host {

namespace {

using enum Speaker;

constexpr ChannelLayout kLayouts[] = {
    {1, "mono", "C", 1, false, {FC}},
    {2, "stereo", "L R", 2, false, {FL, FR}},
    {3, "3/0", "L C R", 3, false, {FL, FC, FR}},
    {4, "2/2", "L R Ls Rs", 6, false, {FL, FR, BL, BR}},
    {5, "3/2", "L C R Ls Rs", 7, false, {FL, FC, FR, BL, BR}},
    {6, "3/2+LFE", "L C R Ls Rs LFE", 7, true, {FL, FC, FR, BL, BR, LFE}},
};

// The table agrees with the channel modes the encoder codes.
constexpr bool agrees_with_encoder() {
  for (unsigned i = 0; i < 6; ++i)
    if (kLayouts[i].channels != i + 1 || kLayouts[i].acmod != ac3_acmod_by_channels[i] ||
        kLayouts[i].lfe != (i == 5))
      return false;
  return true;
}
static_assert(agrees_with_encoder());

}  // namespace

std::span<const ChannelLayout> channel_layouts() { return kLayouts; }

const ChannelLayout &channel_layout(unsigned channels) {
  return kLayouts[std::clamp(channels, 1u, 6u) - 1];
}

bool has_surrounds(const ChannelLayout &l) {
  return std::find(l.speakers.begin(), l.speakers.begin() + l.channels, BL) !=
         l.speakers.begin() + l.channels;
}

Speaker as_side(Speaker s) { return s == BL ? SL : s == BR ? SR : s; }

const char *speaker_name(Speaker s) {
  static const char *const kNames[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "BC", "SL", "SR"};
  return kNames[static_cast<unsigned>(s)];
}

std::string layouts_text(const char *(*name)(Speaker)) {
  std::string text;
  for (const ChannelLayout &l : kLayouts) {
    const auto end = l.speakers.begin() + l.channels;
    std::string speakers;
    // In interleaved order: the order of the enumeration.
    for (unsigned s = 0; s <= static_cast<unsigned>(SR); ++s)
      if (std::find(l.speakers.begin(), end, static_cast<Speaker>(s)) != end) {
        if (!speakers.empty()) speakers += ' ';
        speakers += name(static_cast<Speaker>(s));
      }
    if (!text.empty()) text += ", ";
    text.append(l.name).append(" (").append(speakers).append(")");
  }
  return text;
}

}  // namespace ac3host
