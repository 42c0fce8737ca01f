// SPDX-License-Identifier: BSD-2-Clause
#include "plugin_config.h"

#include <alsa/asoundef.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "stream_params.h"

namespace ac3alsa {

namespace {

// An integer setting, also given as a string (as @args of type string
// hand it on).
bool get_number(snd_config_t *n, long &value) {
  if (snd_config_get_integer(n, &value) >= 0) return true;
  const char *s = nullptr;
  if (snd_config_get_string(n, &s) < 0 || !s) return false;
  const char *end = s + std::strlen(s);
  auto [p, ec] = std::from_chars(s, end, value);
  // The whole string has to be the number: "448" passes, while "448k", " 448" and an empty string
  // fail, as does a value too large for long.
  return ec == std::errc() && p == end && p != s;
}

// A string becomes the name of a PCM, a compound an inline definition. An empty string is neither
// and ends in the error below.
int read_slave_def(snd_config_t *n, const char *id, SlaveDef &def, std::string &error) {
  const char *s = nullptr;
  if (snd_config_get_string(n, &s) >= 0 && s && *s) {
    def.name = s;
    return 0;
  }
  if (snd_config_get_type(n) == SND_CONFIG_TYPE_COMPOUND) {
    // The copy belongs to def and no longer depends on the configuration tree it came from;
    // ~PluginConfig deletes it.
    const int err = snd_config_copy(&def.node, n);
    if (err < 0) error = "out of memory";
    return err;
  }
  error = std::string("slave.") + id + " must name a PCM or define one";
  return -EINVAL;
}

int read_slave(snd_config_t *slave, PluginConfig &out, std::string &error) {
  // `slave "name"` stands for `slave.pcm "name"`.
  if (snd_config_get_type(slave) != SND_CONFIG_TYPE_COMPOUND)
    return read_slave_def(slave, "pcm", out.any_rate, error);
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, slave) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id = nullptr;
    if (snd_config_get_id(n, &id) < 0 || !id) continue;
    SlaveDef *def = nullptr;
    if (std::strcmp(id, "pcm") == 0) {
      def = &out.any_rate;
    } else {
      // The index in kRates is also the index in by_rate, which slave_for relies on: pcm_44100
      // lands in the entry where kRates holds 44100.
      for (size_t r = 0; r < kRates.size(); ++r)
        if (std::string(id) == "pcm_" + std::to_string(kRates[r])) def = &out.by_rate[r];
    }
    if (!def) {
      error = std::string("unknown setting slave.") + id +
              " (slave.pcm, slave.pcm_48000, slave.pcm_44100 and slave.pcm_32000 are known)";
      return -EINVAL;
    }
    if (const int err = read_slave_def(n, id, *def, error); err < 0) return err;
  }
  return 0;
}

}  // namespace

// Frees the definitions read_slave_def copied, also when parse_config stopped halfway and left
// only some of them filled in.
PluginConfig::~PluginConfig() {
  if (any_rate.node) snd_config_delete(any_rate.node);
  for (SlaveDef &d : by_rate)
    if (d.node) snd_config_delete(d.node);
}

namespace {

// `layout NAME`: sets the channel count and, for a mixed layout, its mix.
int read_layout(snd_config_t *n, PluginConfig &out, std::string &error) {
  const char *name = nullptr;
  if (snd_config_get_string(n, &name) >= 0 && name) {
    for (const ac3host::ChannelLayout &l : ac3host::channel_layouts())
      if (std::strcmp(name, l.name) == 0) {
        out.channels = l.channels;
        // A plain layout clears the mix, since application_speakers takes its speakers from mixed
        // whenever that is set.
        out.mixed = nullptr;
        return 0;
      }
    for (const ac3host::MixedLayout &m : ac3host::mixed_layouts())
      if (std::strcmp(name, m.name) == 0) {
        out.channels = m.channels;
        // Only a pointer to the table's entry is kept, so the entry has to outlive the
        // configuration.
        out.mixed = &m;
        return 0;
      }
  }
  error = "layout must be one of";
  for (const ac3host::ChannelLayout &l : ac3host::channel_layouts())
    error += std::string(" ") + l.name;
  for (const ac3host::MixedLayout &m : ac3host::mixed_layouts()) error += std::string(" ") + m.name;
  return -EINVAL;
}

}  // namespace

// Settings may come in any order, and one that is absent leaves its field in out as it was. On an
// error out may be partly filled.
int parse_config(snd_config_t *conf, PluginConfig &out, std::string &error) {
  // Kept apart from out.channels, which read_layout writes, so that the two can be compared after
  // the loop. 0 means not given, as a valid count is at least 1.
  long channels = 0;             // as `channels` gave them
  const char *layout = nullptr;  // as `layout` named it
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id = nullptr;
    if (snd_config_get_id(n, &id) < 0 || !id) continue;
    const std::string key = id;
    if (key == "comment" || key == "type" || key == "hint") continue;
    if (key == "slave") {
      if (const int err = read_slave(n, out, error); err < 0) return err;
      continue;
    }
    long v = 0;
    if (key == "channels") {
      if (!get_number(n, v) || v < 1 || v > 6) {
        error = "channels must be 1 to 6";
        return -EINVAL;
      }
      channels = v;
    } else if (key == "layout") {
      if (const int err = read_layout(n, out, error); err < 0) return err;
      snd_config_get_string(n, &layout);
    } else if (key == "bitrate") {
      const std::vector<int> valid = ac3host::bit_rates_for(48000);
      if (!get_number(n, v) || std::find(valid.begin(), valid.end(), v) == valid.end()) {
        error = "bitrate must be one of " + ac3host::bit_rates_text(48000) + " (kbit/s)";
        return -EINVAL;
      }
      out.kbps = static_cast<int>(v);
    } else if (key == "buffer_bursts") {
      // Three is also where setup_constraints starts its list of buffer sizes, so a smaller value
      // would leave that list empty. With 5, buffers of 3, 4 and 5 bursts are offered.
      if (!get_number(n, v) || v < 3 || v > 64) {
        error = "buffer_bursts must be 3 to 64";
        return -EINVAL;
      }
      out.buffer_bursts = static_cast<unsigned>(v);
    } else {
      error = "unknown setting " + key +
              " (known: slave.pcm, slave.pcm_RATE, channels, layout, bitrate, buffer_bursts)";
      return -EINVAL;
    }
  }
  // With a layout given, out.channels is the layout's count here, whichever setting came first:
  // channels 2 beside a layout of 6 is refused, channels 6 is accepted.
  if (channels && layout && static_cast<unsigned>(channels) != out.channels) {
    error = "channels " + std::to_string(channels) + " disagrees with layout " + layout + " (" +
            std::to_string(out.channels) + " channels)";
    return -EINVAL;
  }
  if (channels) out.channels = static_cast<unsigned>(channels);
  return 0;
}

// A PCM given for the exact rate wins over slave.pcm. With only slave.pcm_48000 set, 44100 yields
// null.
const SlaveDef *slave_for(const PluginConfig &config, unsigned rate) {
  for (size_t r = 0; r < kRates.size(); ++r)
    if (kRates[r] == rate && config.by_rate[r].given()) return &config.by_rate[r];
  return config.any_rate.given() ? &config.any_rate : nullptr;
}

std::string default_slave(unsigned rate) {
  const unsigned fs = rate == 44100   ? IEC958_AES3_CON_FS_44100
                      : rate == 32000 ? IEC958_AES3_CON_FS_32000
                                      : IEC958_AES3_CON_FS_48000;
  char name[96];
  // The non-audio bit tells the receiver that the frames carry data and not PCM samples, and AES3
  // carries the sample rate. At 48000 the name is iec958:AES0=0x06,AES1=0x82,AES2=0x00,AES3=0x02.
  std::snprintf(name, sizeof name, "iec958:AES0=0x%02x,AES1=0x%02x,AES2=0x%02x,AES3=0x%02x",
                IEC958_AES0_CON_NOT_COPYRIGHT | IEC958_AES0_NONAUDIO,
                IEC958_AES1_CON_ORIGINAL | IEC958_AES1_CON_PCM_CODER, 0u, fs);
  return name;
}

}  // namespace ac3alsa
