// SPDX-License-Identifier: BSD-2-Clause
#include "channel_map.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "channel_layouts.h"

namespace ac3enc {

namespace {

// WAV speaker bits.
enum : uint32_t {
  // The gap between BR and BC belongs to FLC and FRC, which have names below but no host speaker.
  FL = 0x1,
  FR = 0x2,
  FC = 0x4,
  LFE = 0x8,
  BL = 0x10,
  BR = 0x20,
  BC = 0x100,
  SL = 0x200,
  SR = 0x400,
};

// Indexed by bit number, so the order is fixed: LFE is 0x8, bit 3, and stands at index 3.
const char *const kSpeakerNames[18] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                       "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

// The WAV speaker bit of each host speaker.
uint32_t wav_bit(ac3host::Speaker s) {
  // Indexed by the value of ac3host::Speaker, so the entries must stay in the order of that enum.
  static constexpr uint32_t kBits[] = {FL, FR, FC, LFE, BL, BR, BC, SL, SR};
  return kBits[static_cast<unsigned>(s)];
}

// The layout a file without a mask has: for 7 and 8 channels 6.1 and 7.1,
// the order FLAC defines for them.
constexpr uint32_t kDefaultMask[9] = {0,
                                      FC,
                                      FL | FR,
                                      FL | FR | FC,
                                      FL | FR | BL | BR,
                                      FL | FR | FC | BL | BR,
                                      FL | FR | FC | LFE | BL | BR,
                                      FL | FR | FC | LFE | BC | SL | SR,
                                      FL | FR | FC | LFE | BL | BR | SL | SR};

std::string hex_mask(uint32_t mask) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", mask);
  return buf;
}

// Expects a single bit. Bits without a name are shown by number, so bit 20 gives "bit20".
std::string speaker_name(uint32_t bit) {
  const int i = std::countr_zero(bit);
  return i < 18 ? kSpeakerNames[i] : "bit" + std::to_string(i);
}

std::string describe_speakers(const std::vector<uint32_t> &speakers) {
  std::string s;
  for (uint32_t bit : speakers) {
    if (!s.empty()) s += ' ';
    s += speaker_name(bit);
  }
  return s;
}

// The host speaker of a WAV speaker bit; nothing for the speakers no
// layout here has (FLC, TC, ...).
std::optional<ac3host::Speaker> host_speaker(uint32_t bit) {
  // Searches wav_bit() backwards, so the two directions cannot disagree. SR has to remain the last
  // speaker, as it ends the loop.
  for (unsigned s = 0; s <= static_cast<unsigned>(ac3host::Speaker::SR); ++s)
    if (wav_bit(static_cast<ac3host::Speaker>(s)) == bit) return static_cast<ac3host::Speaker>(s);
  return std::nullopt;
}

// Both public functions end here. It checks the speakers, translates them to host speakers, lets
// the host layer find the layout and copies the match into a ChannelMap. The text in shown serves
// only for error messages.
ChannelMap map_layout(const std::vector<uint32_t> &speakers, const std::string &shown) {
  uint32_t set = 0;
  std::vector<ac3host::Speaker> host;
  bool known = true;
  for (uint32_t bit : speakers) {
    // popcount refuses an entry with no bit or several; set holds the bits already met and catches
    // repeats.
    if (std::popcount(bit) != 1 || (set & bit))
      throw LayoutError("channel layout " + shown + " names a speaker twice or not at all");
    set |= bit;
    const std::optional<ac3host::Speaker> s = host_speaker(bit);
    // An unknown speaker does not end the loop, so a repeated one later in the list still gets its
    // own message.
    known = known && s;
    if (s) host.push_back(*s);
  }
  // With an unknown speaker, host is shorter than speakers and must not be matched: FL FR FLC
  // would pass for plain FL FR.
  const std::optional<ac3host::LayoutMatch> match =
      known ? ac3host::match_layout(host) : std::nullopt;
  if (!match)
    throw LayoutError("unsupported channel layout " + shown +
                      "; supported: " + supported_layouts_text());
  ChannelMap m;
  m.channels = match->coded->channels;
  m.input_channels = match->input_channels;
  m.name = match->coded->name;
  m.order = match->coded->order;
  for (unsigned i = 0; i < 6; ++i) m.source[i] = match->source[i];
  // A direct match leaves mix empty, which is what mixed() tests. Otherwise mix gets one row for
  // each encoder channel and one column for each file channel, in file order.
  if (!match->direct) {
    m.mix.assign(m.channels, std::vector<double>(speakers.size(), 0.0));
    for (unsigned o = 0; o < m.channels; ++o)
      for (size_t j = 0; j < speakers.size(); ++j) m.mix[o][j] = match->mix[o][j];
    m.input_name = std::string(match->input) + " (" + describe_speakers(speakers) + ")";
  }
  return m;
}

}  // namespace

std::string describe_mask(uint32_t mask) {
  std::string s;
  // Goes from the lowest bit up, which is also the channel order of a WAV file: 0x33 gives "FL FR
  // BL BR".
  for (unsigned bit = 0; bit < 32; ++bit) {
    if (!(mask & (uint32_t{1} << bit))) continue;
    if (!s.empty()) s += ' ';
    s += speaker_name(uint32_t{1} << bit);
  }
  return s.empty() ? "no speakers" : s;
}

const char *supported_layouts_text() {
  // Static, so the text is built once and the returned pointer stays valid after the call.
  static const std::string text = ac3host::layouts_text() +
                                  ", with side surrounds (SL SR) in place of BL BR, and any one "
                                  "speaker as mono; mixed into one of those: " +
                                  ac3host::mixed_layouts_text();
  return text.c_str();
}

ChannelMap map_channels(unsigned channels, std::optional<uint32_t> mask) {
  if (!mask) {
    // Also keeps the index into kDefaultMask within its nine entries.
    if (channels == 0 || channels > 8)
      throw LayoutError(std::to_string(channels) +
                        " channels without a channel mask: no supported layout (1 to 8 "
                        "channels: " +
                        supported_layouts_text() + ")");
    mask = kDefaultMask[channels];
  }
  // The mask must name exactly as many speakers as there are channels: 0x3F names six and is
  // refused for a file of eight. The default masks meet this by construction.
  const unsigned speakers = static_cast<unsigned>(std::popcount(*mask));
  if (speakers != channels)
    throw LayoutError("channel mask " + hex_mask(*mask) + " (" + describe_mask(*mask) + ") names " +
                      std::to_string(speakers) + " speakers for " + std::to_string(channels) +
                      " channels");
  // Splits the mask into single bits, lowest first, so that entry i is the speaker of file channel
  // i: 0x603 becomes FL, FR, SL, SR.
  std::vector<uint32_t> order;
  for (unsigned bit = 0; bit < 32; ++bit)
    if (*mask & (uint32_t{1} << bit)) order.push_back(uint32_t{1} << bit);
  return map_layout(order, describe_mask(*mask) + " (mask " + hex_mask(*mask) + ", " +
                               std::to_string(channels) + " channels)");
}

// Takes the speakers in the order given, without sorting them by bit, since another container may
// store its channels differently from WAV.
ChannelMap map_speakers(const std::vector<uint32_t> &speakers) {
  if (speakers.empty()) throw LayoutError("no channels");
  return map_layout(speakers, describe_speakers(speakers) + " (" + std::to_string(speakers.size()) +
                                  " channels)");
}

}  // namespace ac3enc
