// SPDX-License-Identifier: BSD-2-Clause
#include "metadata_options.h"

#include <charconv>

namespace ac3enc {

namespace {

// A whole number from lo to hi, or nothing.
std::optional<unsigned> whole(const std::string &text, unsigned lo, unsigned hi) {
  // from_chars skips no spaces and takes no sign for an unsigned value. Empty text and overflow
  // set ec, and the end check refuses trailing characters, so "31" passes and "31dB" does not.
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
    return std::nullopt;
  return v;
}

struct Name {
  const char *name;
  unsigned value;
};
// Bit stream modes by name; 7 has two names, by channel mode.
constexpr Name kBsmodNames[] = {
    {"main", 0},     {"music-effects", 1}, {"visually-impaired", 2}, {"hearing-impaired", 3},
    {"dialogue", 4}, {"commentary", 5},    {"emergency", 6},         {"voice-over", 7},
    {"karaoke", 7},
};
constexpr Name kDsurmodNames[] = {{"not-indicated", 0}, {"off", 1}, {"on", 2}};

// The match is exact and case-sensitive. An empty result means an unknown name, which is distinct
// from a name whose value is 0, such as "main".
template <size_t N>
std::optional<unsigned> by_name(const Name (&names)[N], const std::string &text) {
  for (const Name &n : names)
    if (text == n.name) return n.value;
  return std::nullopt;
}

}  // namespace

// Checks the options that depend on the channel count, which isn't known while they are parsed.
// Returns the message for the first conflict, or an empty string when there is none.
std::string metadata_mismatch(const MetadataOptions &m, unsigned channels) {
  const std::string mode = std::to_string(channels) + (channels == 1 ? " channel" : " channels");
  if (m.dsurmod_given && channels != 2)
    return "--dsurmod is for 2-channel (2/0) streams only, and this input has " + mode;
  // bsmod_mono holds a value only when mode 7 was chosen by name: true for voice-over, false for
  // karaoke. A plain 7 leaves it empty and suits any channel count, so both tests look for a value
  // before reading it.
  if (m.bsmod_mono && *m.bsmod_mono && channels != 1)
    return "--bsmod voice-over is for 1-channel (1/0) streams; with " + mode +
           " bit stream mode 7 means karaoke";
  if (m.bsmod_mono && !*m.bsmod_mono && channels == 1)
    return "--bsmod karaoke needs 2 or more channels; with 1 channel bit stream mode 7 means "
           "voice-over";
  return "";
}

// The table is static, so the returned span stays valid after the call. Each handler writes
// straight into the MetadataOptions it is given and throws std::invalid_argument for a value it
// can't use.
std::span<const Option<MetadataOptions>> metadata_options() {
  using M = MetadataOptions;
  static constexpr Option<M> kOptions[] = {
      {"dialnorm", 0, "N|auto",
       "dialogue level: the dialogue sits at -N dBFS, 1 to 31\n"
       "(default 31); auto measures the programme's loudness\n"
       "(ITU-R BS.1770, gated) and takes the nearest value;\n"
       "auto needs an OUTPUT file, not '-'",
       [](M &m, const std::string &shown, const std::string &value) {
         if (value == "auto") {
           // Leaves bsi.dialnorm as it was; only the flag records that the level is to be
           // measured.
           m.dialnorm_auto = true;
         } else if (std::optional<unsigned> v = whole(value, 1, 31)) {
           m.bsi.dialnorm = *v;
           // Clears an earlier "auto", so the last --dialnorm wins: "auto" followed by "27" gives
           // a fixed 27.
           m.dialnorm_auto = false;
         } else {
           throw std::invalid_argument(
               "option " + shown +
               " needs the dialogue level in dB below full scale, 1 to 31, or 'auto', not '" +
               value + "'");
         }
       }},
      {"bsmod", 0, "MODE",
       "service type, 0 to 7 or main (default), music-effects,\n"
       "visually-impaired, hearing-impaired, dialogue,\n"
       "commentary, emergency, voice-over (1 channel),\n"
       "karaoke (2 or more channels)",
       [](M &m, const std::string &shown, const std::string &value) {
         std::optional<unsigned> v = whole(value, 0, 7);
         // Forgets the name from an earlier --bsmod; otherwise "karaoke" followed by "main" would
         // still be refused for 1 channel.
         m.bsmod_mono.reset();
         // The name lookup runs only when the text is no number from 0 to 7, and v is tested for
         // holding a value, not for being nonzero. "commentary" sets v to 5 and stops there,
         // "karaoke" sets 7 and stores false, and "7" skips the whole condition.
         if (!v && (v = by_name(kBsmodNames, value)) && *v == 7)
           m.bsmod_mono = value == "voice-over";
         if (!v)
           throw std::invalid_argument(
               "option " + shown +
               " needs 0 to 7 or main, music-effects, visually-impaired, hearing-impaired, "
               "dialogue, commentary, emergency, voice-over, karaoke; not '" +
               value + "'");
         m.bsi.bsmod = *v;
       }},
      {"copyright", 0, nullptr, "mark the programme as copyrighted",
       [](M &m, const std::string &, const std::string &) { m.bsi.copyright = true; }},
      {"original", 0, nullptr, "mark the stream as an original (default)",
       [](M &m, const std::string &, const std::string &) { m.bsi.original = true; }},
      {"copy", 0, nullptr, "mark the stream as a copy",
       [](M &m, const std::string &, const std::string &) { m.bsi.original = false; }},
      {"dsurmod", 0, "MODE",
       "2 channels only: on (matrix-surround encoded),\n"
       "off (not matrix-surround encoded), or\n"
       "not-indicated (default)",
       [](M &m, const std::string &shown, const std::string &value) {
         std::optional<unsigned> v = whole(value, 0, 2);
         // Numbers are tried first, then names, so "2" and "on" give the same value.
         if (!v) v = by_name(kDsurmodNames, value);
         if (!v)
           throw std::invalid_argument("option " + shown +
                                       " needs on, off or not-indicated (2, 1, 0), not '" + value +
                                       "'");
         m.bsi.dsurmod = *v;
         // Set for every accepted value, even "not-indicated", so metadata_mismatch refuses the
         // option itself on anything but 2 channels.
         m.dsurmod_given = true;
       }},
  };
  return kOptions;
}

}  // namespace ac3enc
