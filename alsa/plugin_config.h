// SPDX-License-Identifier: BSD-2-Clause
// The configuration of an ac3krn PCM, read from its definition:
//
//   pcm.NAME {
//     type ac3krn
//     slave.pcm PCM         # where the bursts go: any PCM, by name or
//                           # definition (default: the card's S/PDIF output)
//     slave.pcm_48000 PCM   # the slave at one rate only (also pcm_44100,
//                           # pcm_32000), e.g. with that rate's channel status
//     channels N            # 1 to 6 (default 6)
//     layout NAME           # the channels by layout: one AC-3 codes (mono,
//                           # stereo, 3/0, 2/2, 3/2, 3/2+LFE) or one it
//                           # mixes into those (2.1, 3.1, 4.1, 2/1, 3/1,
//                           # 7.1, 7.0, 6.1, 6.0); sets channels
//     bitrate KBPS          # default: as ac3enc, 448 for 6 channels
//     buffer_bursts N       # largest buffer in bursts of 1536 frames, 3 to 64
//                           # (default 4)
//   }
#ifndef AC3KRN_ALSA_PLUGIN_CONFIG_H
#define AC3KRN_ALSA_PLUGIN_CONFIG_H

#include <alsa/asoundlib.h>

#include <array>
#include <cstdint>
#include <string>

#include "channel_layouts.h"
#include "stream_params.h"

namespace ac3alsa {

// One slave definition: a PCM name, or a copy of a definition compound.
struct SlaveDef {
  std::string name;
  snd_config_t *node = nullptr;  // owned; null for a name
  bool given() const { return node || !name.empty(); }
};

// The rates the plugin takes, in the order of PluginConfig::by_rate.
inline constexpr std::array<uint32_t, 3> kRates = ac3host::kFullRates;

struct PluginConfig {
  PluginConfig() = default;
  PluginConfig(const PluginConfig &) = delete;
  PluginConfig &operator=(const PluginConfig &) = delete;
  ~PluginConfig();

  unsigned channels = 6;  // the application's
  // The layout by `layout`, when it is one the encoder mixes; null for the
  // encoder's own layout of `channels`.
  const ac3host::MixedLayout *mixed = nullptr;
  int kbps = 0;  // 0: the default for the channel count
  unsigned buffer_bursts = 4;
  SlaveDef any_rate;                // slave.pcm
  std::array<SlaveDef, 3> by_rate;  // slave.pcm_48000, _44100, _32000
};

// Reads the definition `conf` into `out`. Returns 0, or a negative error
// code with a message in `error`.
int parse_config(snd_config_t *conf, PluginConfig &out, std::string &error);

// The slave definition for `rate`: the rate's own, else slave.pcm; null
// when neither is given.
const SlaveDef *slave_for(const PluginConfig &config, unsigned rate);

// The slave used when none is given: the default card's S/PDIF output,
// its channel status saying "not audio" and the rate.
std::string default_slave(unsigned rate);

}  // namespace ac3alsa

#endif
