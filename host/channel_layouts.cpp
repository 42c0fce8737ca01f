// SPDX-License-Identifier: BSD-2-Clause
#include "channel_layouts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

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

// -3 dB: sqrt(0.5), to the double nearest it.
constexpr double g = 0.70710678118654752440;

// Encoder channels in A/52 order (3/2+LFE; 2/2 is L R Ls Rs, 3/2 the
// first five).
enum { L, C, R, Ls, Rs, Lfe };

struct Term {
  unsigned channel;
  Speaker from;
  double gain;
};

constexpr MixedLayout mixed(const char *name, std::initializer_list<Speaker> speakers,
                            unsigned coded, std::initializer_list<Term> terms) {
  MixedLayout m{name, static_cast<unsigned>(speakers.size()), {}, coded, {}};
  unsigned i = 0;
  for (Speaker s : speakers) m.speakers[i++] = s;
  for (const Term &t : terms) m.gain[t.channel][static_cast<unsigned>(t.from)] = t.gain;
  return m;
}

// 2/2 codes its surrounds as channels 2 and 3.
enum { Ls22 = 2, Rs22 = 3 };

constexpr MixedLayout kMixed[] = {
    mixed("2.1", {FL, FR, LFE}, 6, {{L, FL, 1}, {R, FR, 1}, {Lfe, LFE, 1}}),
    mixed("3.1", {FL, FR, FC, LFE}, 6, {{L, FL, 1}, {C, FC, 1}, {R, FR, 1}, {Lfe, LFE, 1}}),
    mixed("4.1", {FL, FR, LFE, BL, BR}, 6,
          {{L, FL, 1}, {R, FR, 1}, {Ls, BL, 1}, {Rs, BR, 1}, {Lfe, LFE, 1}}),
    mixed("2/1", {FL, FR, BC}, 4, {{0, FL, 1}, {1, FR, 1}, {Ls22, BC, g}, {Rs22, BC, g}}),
    mixed("3/1", {FL, FR, FC, BC}, 5,
          {{L, FL, 1}, {C, FC, 1}, {R, FR, 1}, {Ls, BC, g}, {Rs, BC, g}}),
    mixed("7.1", {FL, FR, FC, LFE, BL, BR, SL, SR}, 6,
          {{L, FL, 1},
           {C, FC, 1},
           {R, FR, 1},
           {Ls, BL, g},
           {Ls, SL, g},
           {Rs, BR, g},
           {Rs, SR, g},
           {Lfe, LFE, 1}}),
    mixed("7.0", {FL, FR, FC, BL, BR, SL, SR}, 5,
          {{L, FL, 1}, {C, FC, 1}, {R, FR, 1}, {Ls, BL, g}, {Ls, SL, g}, {Rs, BR, g}, {Rs, SR, g}}),
    mixed("6.1", {FL, FR, FC, LFE, BL, BR, BC}, 6,
          {{L, FL, 1},
           {C, FC, 1},
           {R, FR, 1},
           {Ls, BL, 1},
           {Ls, BC, g},
           {Rs, BR, 1},
           {Rs, BC, g},
           {Lfe, LFE, 1}}),
    mixed("6.0", {FL, FR, FC, BL, BR, BC}, 5,
          {{L, FL, 1}, {C, FC, 1}, {R, FR, 1}, {Ls, BL, 1}, {Ls, BC, g}, {Rs, BR, 1}, {Rs, BC, g}}),
};

// Every mixed layout names each of its speakers once, and puts each in
// some encoder channel of its coded layout.
constexpr bool mixed_layouts_sound() {
  for (const MixedLayout &m : kMixed) {
    if (m.coded < 1 || m.coded > 6 || m.channels > 8) return false;
    for (unsigned i = 0; i < m.channels; ++i) {
      for (unsigned j = 0; j < i; ++j)
        if (m.speakers[i] == m.speakers[j]) return false;
      bool used = false;
      for (unsigned c = 0; c < 6; ++c) {
        const double v = m.gain[c][static_cast<unsigned>(m.speakers[i])];
        if (v != 0 && c >= m.coded) return false;
        used = used || v != 0;
      }
      if (!used) return false;
    }
  }
  return true;
}
static_assert(mixed_layouts_sound());

using SpeakerSet = uint16_t;

constexpr SpeakerSet bit(Speaker s) {
  return static_cast<SpeakerSet>(1u << static_cast<unsigned>(s));
}

template <typename Range>
SpeakerSet set_of(const Range &speakers, unsigned n) {
  SpeakerSet set = 0;
  for (unsigned i = 0; i < n; ++i) set |= bit(speakers[i]);
  return set;
}

constexpr SpeakerSet kBackPair = bit(BL) | bit(BR), kSidePair = bit(SL) | bit(SR);

// Whether a side pair may stand in for the layout's back pair.
bool takes_side_pair(SpeakerSet layout) {
  return (layout & kBackPair) == kBackPair && !(layout & kSidePair);
}

// A layout's speakers as the input may give them: as they are or, where a
// side pair may stand in for the back pair, with the side pair in its place.
// Returns whether `input` is one of the two; `sides` says which.
bool same_speakers(SpeakerSet layout, SpeakerSet input, bool &sides) {
  sides = false;
  if (input == layout) return true;
  if (!takes_side_pair(layout)) return false;
  sides = true;
  return input == ((layout & ~kBackPair) | kSidePair);
}

// The layout's speaker that an input speaker is: a side speaker standing
// in for a back one is that back one.
Speaker as_back(Speaker s, bool sides) {
  if (!sides) return s;
  return s == SL ? BL : s == SR ? BR : s;
}

}  // namespace

std::span<const ChannelLayout> channel_layouts() { return kLayouts; }

const ChannelLayout &channel_layout(unsigned channels) {
  return kLayouts[std::clamp(channels, 1u, 6u) - 1];
}

bool side_pair_stands_in(std::span<const Speaker> speakers) {
  return takes_side_pair(set_of(speakers, static_cast<unsigned>(speakers.size())));
}

Speaker as_side(Speaker s) { return s == BL ? SL : s == BR ? SR : s; }

const char *speaker_name(Speaker s) {
  static const char *const kNames[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "BC", "SL", "SR"};
  return kNames[static_cast<unsigned>(s)];
}

namespace {

// The speakers of a set in interleaved order (the order of the
// enumeration), named by `name`.
std::string speakers_text(SpeakerSet set, const char *(*name)(Speaker)) {
  std::string text;
  for (unsigned s = 0; s <= static_cast<unsigned>(SR); ++s)
    if (set & bit(static_cast<Speaker>(s))) {
      if (!text.empty()) text += ' ';
      text += name(static_cast<Speaker>(s));
    }
  return text;
}

}  // namespace

std::string layouts_text(const char *(*name)(Speaker)) {
  std::string text;
  for (const ChannelLayout &l : kLayouts) {
    if (!text.empty()) text += ", ";
    text.append(l.name).append(" (").append(speakers_text(set_of(l.speakers, l.channels), name));
    text += ')';
  }
  return text;
}

std::span<const MixedLayout> mixed_layouts() { return kMixed; }

std::string mixed_layouts_text(const char *(*name)(Speaker)) {
  std::string text;
  for (const MixedLayout &m : kMixed) {
    if (!text.empty()) text += ", ";
    text.append(m.name).append(" (").append(speakers_text(set_of(m.speakers, m.channels), name));
    text.append(") as ").append(channel_layout(m.coded).name);
  }
  return text;
}

std::optional<LayoutMatch> match_layout(std::span<const Speaker> input) {
  const auto n = static_cast<unsigned>(input.size());
  if (n < 1 || n > 8) return std::nullopt;
  const SpeakerSet have = set_of(input, n);
  if (static_cast<unsigned>(std::popcount(have)) != n) return std::nullopt;  // a repeat

  LayoutMatch m{};
  m.input_channels = n;
  bool sides = false;
  // An encoder layout: each encoder channel is the input channel with its
  // speaker. Any one speaker is mono.
  if (n <= 6) {
    const ChannelLayout &l = kLayouts[n - 1];
    if (n == 1 || same_speakers(set_of(l.speakers, n), have, sides)) {
      m.coded = &l;
      m.input = l.name;
      m.direct = true;
      for (unsigned i = 0; i < n; ++i) {
        const auto j =
            n == 1
                ? 0u
                : static_cast<unsigned>(std::find(input.begin(), input.end(),
                                                  sides ? as_side(l.speakers[i]) : l.speakers[i]) -
                                        input.begin());
        m.source[i] = static_cast<uint8_t>(j);
        m.mix[i][j] = 1;
      }
      return m;
    }
  }
  for (const MixedLayout &x : kMixed) {
    if (x.channels != n || !same_speakers(set_of(x.speakers, n), have, sides)) continue;
    m.coded = &kLayouts[x.coded - 1];
    m.input = x.name;
    m.direct = false;
    for (unsigned i = 0; i < 6; ++i) m.source[i] = static_cast<uint8_t>(i);
    for (unsigned c = 0; c < x.coded; ++c)
      for (unsigned j = 0; j < n; ++j)
        m.mix[c][j] = x.gain[c][static_cast<unsigned>(as_back(input[j], sides))];
    return m;
  }
  return std::nullopt;
}

void remix(const LayoutMatch &m, const int16_t *in, size_t frames, int16_t *out) {
  const unsigned n = m.input_channels, coded = m.coded->channels;
  for (size_t f = 0; f < frames; ++f, in += n, out += coded)
    for (unsigned c = 0; c < coded; ++c) {
      // The order of the sum is that of a host mixing full-scale doubles,
      // so that both round alike.
      double y = 0;
      for (unsigned j = 0; j < n; ++j) y += m.mix[c][j] * in[j];
      const double r = std::clamp(std::nearbyint(y), -32768.0, 32767.0);
      out[c] = static_cast<int16_t>(r);
    }
}

}  // namespace ac3host
