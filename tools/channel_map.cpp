// SPDX-License-Identifier: BSD-2-Clause
#include "channel_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "channel_layouts.h"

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
  BC = 0x100,
  SL = 0x200,
  SR = 0x400,
};

const char *const kSpeakerNames[18] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                       "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

// The WAV speaker bit of each host speaker.
uint32_t wav_bit(ac3host::Speaker s) {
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

// -3 dB, the level at which a surround that shares Ls or Rs with another
// goes into it.
const double kMinus3dB = std::sqrt(0.5);

uint32_t layout_mask(const ac3host::ChannelLayout &l) {
  uint32_t m = 0;
  for (unsigned i = 0; i < l.channels; ++i) m |= wav_bit(l.speakers[i]);
  return m;
}

std::string hex_mask(uint32_t mask) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", mask);
  return buf;
}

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

// Index of a speaker's channel in the file.
unsigned index_of(const std::vector<uint32_t> &speakers, uint32_t bit) {
  return static_cast<unsigned>(std::find(speakers.begin(), speakers.end(), bit) - speakers.begin());
}

std::optional<ChannelMap> direct_map(const std::vector<uint32_t> &speakers, uint32_t set) {
  const auto channels = static_cast<unsigned>(speakers.size());
  if (channels < 1 || channels > 6) return std::nullopt;
  const ac3host::ChannelLayout &l = ac3host::channel_layout(channels);
  const uint32_t want = layout_mask(l);
  const uint32_t sides = (want & (BL | BR)) ? (want & ~(BL | BR)) | SL | SR : want;
  if (set != want && set != sides) return std::nullopt;
  ChannelMap m;
  m.channels = m.input_channels = channels;
  m.name = l.name;
  m.order = l.order;
  for (unsigned i = 0; i < channels; ++i) {
    const ac3host::Speaker speaker = set == sides ? ac3host::as_side(l.speakers[i]) : l.speakers[i];
    m.source[i] = index_of(speakers, wav_bit(speaker));
  }
  return m;
}

// 3/4 and 3/3 (with or without LFE) folded down to 3/2 (+LFE).
std::optional<ChannelMap> fold_map(const std::vector<uint32_t> &speakers, uint32_t set) {
  const bool lfe = set & LFE;
  const uint32_t surrounds = set & ~(FL | FR | FC | LFE);
  if ((set & (FL | FR | FC)) != (FL | FR | FC)) return std::nullopt;
  const bool two_pairs = surrounds == (BL | BR | SL | SR);
  const bool pair_and_centre = surrounds == (SL | SR | BC) || surrounds == (BL | BR | BC);
  if (!two_pairs && !pair_and_centre) return std::nullopt;

  ChannelMap m;
  m.channels = lfe ? 6 : 5;
  m.input_channels = static_cast<unsigned>(speakers.size());
  m.name = ac3host::channel_layout(m.channels).name;
  m.order = ac3host::channel_layout(m.channels).order;
  for (unsigned i = 0; i < 6; ++i) m.source[i] = i;
  enum { L, C, R, Ls, Rs, Lfe };
  m.mix.assign(m.channels, std::vector<double>(speakers.size(), 0.0));
  for (size_t j = 0; j < speakers.size(); ++j) {
    const double pair = two_pairs ? kMinus3dB : 1.0;
    switch (speakers[j]) {
      case FL:
        m.mix[L][j] = 1;
        break;
      case FC:
        m.mix[C][j] = 1;
        break;
      case FR:
        m.mix[R][j] = 1;
        break;
      case LFE:
        m.mix[Lfe][j] = 1;
        break;
      case BL:
      case SL:
        m.mix[Ls][j] = pair;
        break;
      case BR:
      case SR:
        m.mix[Rs][j] = pair;
        break;
      case BC:
        m.mix[Ls][j] = m.mix[Rs][j] = kMinus3dB;
        break;
    }
  }
  const char *common = two_pairs ? (lfe ? "7.1" : "7.0") : (lfe ? "6.1" : "6.0");
  m.input_name = std::string(common) + " (" + describe_speakers(speakers) + ")";
  return m;
}

ChannelMap map_layout(const std::vector<uint32_t> &speakers, const std::string &shown) {
  uint32_t set = 0;
  for (uint32_t bit : speakers) {
    if (std::popcount(bit) != 1 || (set & bit))
      throw LayoutError("channel layout " + shown + " names a speaker twice or not at all");
    set |= bit;
  }
  if (std::optional<ChannelMap> m = direct_map(speakers, set)) return *m;
  if (std::optional<ChannelMap> m = fold_map(speakers, set)) return *m;
  throw LayoutError("unsupported channel layout " + shown +
                    "; supported: " + supported_layouts_text());
}

}  // namespace

std::string describe_mask(uint32_t mask) {
  std::string s;
  for (unsigned bit = 0; bit < 32; ++bit) {
    if (!(mask & (uint32_t{1} << bit))) continue;
    if (!s.empty()) s += ' ';
    s += speaker_name(uint32_t{1} << bit);
  }
  return s.empty() ? "no speakers" : s;
}

const char *supported_layouts_text() {
  static const std::string text = ac3host::layouts_text() +
                                  ", side surrounds (SL SR) in place of BL BR; "
                                  "folded down to 3/2+LFE: 7.1 (FL FR FC LFE BL BR SL SR), "
                                  "6.1 (FL FR FC LFE BC SL SR, or BL BR in place of SL SR); "
                                  "to 3/2: the same without LFE (7.0, 6.0)";
  return text.c_str();
}

ChannelMap map_channels(unsigned channels, std::optional<uint32_t> mask) {
  if (!mask) {
    if (channels == 0 || channels > 8)
      throw LayoutError(std::to_string(channels) +
                        " channels without a channel mask: no supported layout (1 to 8 "
                        "channels: " +
                        supported_layouts_text() + ")");
    mask = kDefaultMask[channels];
  }
  const unsigned speakers = static_cast<unsigned>(std::popcount(*mask));
  if (speakers != channels)
    throw LayoutError("channel mask " + hex_mask(*mask) + " (" + describe_mask(*mask) + ") names " +
                      std::to_string(speakers) + " speakers for " + std::to_string(channels) +
                      " channels");
  std::vector<uint32_t> order;
  for (unsigned bit = 0; bit < 32; ++bit)
    if (*mask & (uint32_t{1} << bit)) order.push_back(uint32_t{1} << bit);
  return map_layout(order, describe_mask(*mask) + " (mask " + hex_mask(*mask) + ", " +
                               std::to_string(channels) + " channels)");
}

ChannelMap map_speakers(const std::vector<uint32_t> &speakers) {
  if (speakers.empty()) throw LayoutError("no channels");
  return map_layout(speakers, describe_speakers(speakers) + " (" + std::to_string(speakers.size()) +
                                  " channels)");
}

}  // namespace ac3enc
