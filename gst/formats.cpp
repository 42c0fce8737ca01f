// SPDX-License-Identifier: BSD-2-Clause
#include "formats.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

#include "channel_layouts.h"
#include "stream_params.h"

namespace ac3krn_gst {

namespace {

using Pos = GstAudioChannelPosition;
constexpr Pos FL = GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
constexpr Pos FR = GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
constexpr Pos FC = GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
constexpr Pos LFE = GST_AUDIO_CHANNEL_POSITION_LFE1;
constexpr Pos RL = GST_AUDIO_CHANNEL_POSITION_REAR_LEFT;
constexpr Pos RR = GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
constexpr Pos SL = GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT;
constexpr Pos SR = GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT;
constexpr Pos MONO = GST_AUDIO_CHANNEL_POSITION_MONO;

constexpr Pos RC = GST_AUDIO_CHANNEL_POSITION_REAR_CENTER;

using ac3host::Speaker;

// GStreamer's position of each host speaker; back surrounds are its rear
// positions.
constexpr Pos kPositions[] = {FL, FR, FC, LFE, RL, RR, RC, SL, SR};

Pos position_of(Speaker s) { return kPositions[static_cast<unsigned>(s)]; }

// The host speaker at a GStreamer position; nothing for one no layout has.
std::optional<Speaker> speaker_at(Pos p) {
  if (p == MONO) return Speaker::FC;
  for (unsigned s = 0; s < std::size(kPositions); ++s)
    if (kPositions[s] == p) return static_cast<Speaker>(s);
  return std::nullopt;
}

// The channel-mask of speakers, with a side pair in place of the back pair
// when `sides` is set.
template <typename Speakers>
uint64_t mask_of(const Speakers &speakers, unsigned channels, bool sides) {
  uint64_t m = 0;
  for (unsigned i = 0; i < channels; ++i)
    m |= uint64_t{1} << position_of(sides ? ac3host::as_side(speakers[i]) : speakers[i]);
  return m;
}

// The table is indexed by position value, so its order must follow GStreamer's enum. A position
// past side right gives null, which the caller has to handle.
const char *short_name(Pos p) {
  static const char *const kNames[] = {"FL",  "FR",  "FC", "LFE",  "RL", "RR",
                                       "FLC", "FRC", "RC", "LFE2", "SL", "SR"};
  if (p == MONO) return "mono";
  if (p == GST_AUDIO_CHANNEL_POSITION_NONE) return "none";
  if (p >= 0 && static_cast<size_t>(p) < std::size(kNames)) return kNames[p];
  return nullptr;
}

// Sample rates as a caps list; the caller unsets it.
void rate_list(GValue *rates, std::span<const uint32_t> list) {
  g_value_init(rates, GST_TYPE_LIST);
  for (uint32_t r : list) {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_INT);
    g_value_set_int(&v, static_cast<gint>(r));
    gst_value_list_append_and_take_value(rates, &v);
  }
}

// Calls add(structure, coded) for every sink structure at the given rates,
// in the order of the sink caps, with the channel count of the encoder
// layout it is coded in; add takes the structure.
template <typename Add>
void for_each_layout(std::span<const uint32_t> list, Add add) {
  GValue rates = G_VALUE_INIT;
  rate_list(&rates, list);
  // Stereo first, then the encoder's other layouts widest first, then the
  // layouts it mixes. A source that leaves the channel count free
  // (audiotestsrc, alsasrc, pulsesrc) takes the first structure, and so
  // does audioconvert for a layout that is not here. A source with a layout
  // of its own matches its structure wherever it stands.
  auto layout = [&](const auto &speakers, unsigned channels, unsigned coded) {
    for (bool sides : {false, true}) {
      if (sides && !ac3host::side_pair_stands_in(std::span(speakers.data(), channels))) continue;
      GstStructure *s = gst_structure_new("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                          G_TYPE_STRING, "interleaved", "channels", G_TYPE_INT,
                                          static_cast<gint>(channels), nullptr);
      gst_structure_set_value(s, "rate", &rates);
      // Mono carries no mask in GStreamer; stereo and up name their speakers.
      if (channels > 1)
        gst_structure_set(s, "channel-mask", GST_TYPE_BITMASK, mask_of(speakers, channels, sides),
                          nullptr);
      add(s, coded);
    }
  };
  layout(ac3host::channel_layout(2).speakers, 2, 2);
  const auto layouts = ac3host::channel_layouts();
  for (auto it = layouts.rbegin(); it != layouts.rend(); ++it)
    if (it->channels != 2) layout(it->speakers, it->channels, it->channels);
  for (const ac3host::MixedLayout &m : ac3host::mixed_layouts())
    layout(m.speakers, m.channels, m.coded);
  g_value_unset(&rates);
}

// Every sink structure, as for_each_layout. audioresample picks the rate
// nearest the input's from the first structure that fits, so 48000 and
// 44100 Hz come before the others: a 22050 Hz source becomes 44100 Hz
// rather than 32000 Hz. Input at a rate the pad takes passes the converters
// unchanged, as they try that first.
template <typename Add>
void for_each_sink_structure(bool reduced_rates, Add add) {
  const std::span<const uint32_t> first = ac3host::full_rates().first(2);
  std::vector<uint32_t> rest;
  for (uint32_t r : ac3host::supported_rates())
    if (std::find(first.begin(), first.end(), r) == first.end() &&
        (reduced_rates || ac3host::full_rate(r)))
      rest.push_back(r);
  for_each_layout(first, add);
  for_each_layout(rest, add);
}

}  // namespace

GstCaps *sink_caps(bool reduced_rates) {
  GstCaps *caps = gst_caps_new_empty();
  for_each_sink_structure(reduced_rates,
                          [&](GstStructure *s, unsigned) { gst_caps_append_structure(caps, s); });
  return caps;
}

GstCaps *sink_caps_for(const GstCaps *downstream, bool reduced_rates) {
  if (!downstream || gst_caps_is_any(downstream)) return sink_caps(reduced_rates);
  GstCaps *caps = gst_caps_new_empty();
  for_each_sink_structure(reduced_rates, [&](GstStructure *s, unsigned coded) {
    GstCaps *out = src_caps();
    gst_caps_set_simple(out, "channels", G_TYPE_INT, static_cast<gint>(coded), nullptr);
    GstCaps *taken = gst_caps_intersect(out, const_cast<GstCaps *>(downstream));
    // The input structure at the rates downstream takes for its stream.
    for (guint i = 0; i < gst_caps_get_size(taken); ++i) {
      const GValue *rate = gst_structure_get_value(gst_caps_get_structure(taken, i), "rate");
      GValue in_both = G_VALUE_INIT;
      if (!rate || !gst_value_intersect(&in_both, rate, gst_structure_get_value(s, "rate")))
        continue;
      GstStructure *at = gst_structure_copy(s);
      gst_structure_take_value(at, "rate", &in_both);
      caps = gst_caps_merge_structure(caps, at);
    }
    gst_caps_unref(taken);
    gst_caps_unref(out);
    gst_structure_free(s);
  });
  return caps;
}

GstCaps *src_caps() {
  GstStructure *s =
      gst_structure_new("audio/x-ac3", "framed", G_TYPE_BOOLEAN, TRUE, "alignment", G_TYPE_STRING,
                        "frame", "channels", GST_TYPE_INT_RANGE, 1, 6, nullptr);
  GValue rates = G_VALUE_INIT;
  rate_list(&rates, ac3host::supported_rates());
  gst_structure_set_value(s, "rate", &rates);
  g_value_unset(&rates);
  return gst_caps_new_full(s, nullptr);
}

std::optional<ac3host::LayoutMatch> match_layout(const GstAudioInfo &info) {
  const int channels = GST_AUDIO_INFO_CHANNELS(&info);
  if (channels < 1 || channels > 8) return std::nullopt;
  std::vector<Speaker> speakers;
  // One channel is mono whatever position it is tagged with (a mono WAV
  // may say FL or FC).
  if (channels == 1) {
    speakers.push_back(Speaker::FC);
  } else {
    if (GST_AUDIO_INFO_IS_UNPOSITIONED(&info)) return std::nullopt;
    for (int j = 0; j < channels; ++j) {
      const std::optional<Speaker> s = speaker_at(info.position[j]);
      if (!s) return std::nullopt;
      speakers.push_back(*s);
    }
  }
  return ac3host::match_layout(speakers);
}

std::optional<std::string> why_refused(const GstAudioInfo &info, bool reduced_rates) {
  std::string why;
  auto add = [&](const std::string &s) { why += (why.empty() ? "" : "; ") + s; };
  if (GST_AUDIO_INFO_FORMAT(&info) != GST_AUDIO_FORMAT_S16LE)
    add(std::string(GST_AUDIO_INFO_NAME(&info)) +
        " samples, where it takes S16LE: put audioconvert in front of it");
  if (GST_AUDIO_INFO_LAYOUT(&info) != GST_AUDIO_LAYOUT_INTERLEAVED)
    add("non-interleaved samples: put audioconvert in front of it");
  const int rate = GST_AUDIO_INFO_RATE(&info);
  if (!ac3host::rate_supported(static_cast<uint32_t>(rate)))
    add(std::to_string(rate) + " Hz, where AC-3 takes " + ac3host::supported_rates_text() +
        ": put audioresample in front of it");
  else if (!reduced_rates && !ac3host::full_rate(static_cast<uint32_t>(rate)))
    add(std::to_string(rate) +
        " Hz, a reduced rate, which it takes only with reduced-rates=true: put audioresample in "
        "front of it for a full-rate stream");
  if (!match_layout(info))
    add(std::to_string(GST_AUDIO_INFO_CHANNELS(&info)) + " channels (" + describe_positions(info) +
        "), where AC-3 carries " + supported_layouts_text() + ": put audioconvert in front of it");
  if (why.empty()) return std::nullopt;
  return why;
}

std::string describe_positions(const GstAudioInfo &info) {
  const int channels = GST_AUDIO_INFO_CHANNELS(&info);
  // Unpositioned channels have no speaker names to list, so only their number is given.
  if (GST_AUDIO_INFO_IS_UNPOSITIONED(&info))
    return std::to_string(channels) + " unpositioned channels";
  std::string s;
  for (int j = 0; j < channels; ++j) {
    if (!s.empty()) s += ' ';
    const char *n = short_name(info.position[j]);
    s += n ? n : "position " + std::to_string(static_cast<int>(info.position[j]));
  }
  return s;
}

const char *supported_layouts_text() {
  // GStreamer calls the back speakers rear ones.
  const auto gst_name = [](Speaker s) {
    return s == Speaker::BL   ? "RL"
           : s == Speaker::BR ? "RR"
           : s == Speaker::BC ? "RC"
                              : ac3host::speaker_name(s);
  };
  static const std::string text = ac3host::layouts_text(gst_name) +
                                  ", with side (SL SR) instead of rear surrounds too; mixed into "
                                  "one of those: " +
                                  ac3host::mixed_layouts_text(gst_name);
  return text.c_str();
}

}  // namespace ac3krn_gst
