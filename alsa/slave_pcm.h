// SPDX-License-Identifier: BSD-2-Clause
// The PCM that the bursts go to: 16-bit stereo at the stream's sample rate.
//
// It is opened non-blocking, from a copy of the configuration the plugin
// was opened with (so that a slave may be given as a definition), once at
// open and again at hw_params when the rate has a slave of its own. The
// plugin starts it itself (its start threshold is the boundary), it stops
// when it runs dry (XRUN), and whatever it plays beyond the data written
// is silence, never an old burst. Writes are of whole bursts only, so when
// the stream runs dry it does so between two bursts.
#ifndef AC3KRN_ALSA_SLAVE_PCM_H
#define AC3KRN_ALSA_SLAVE_PCM_H

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>

#include "plugin_config.h"

namespace ac3alsa {

// Whether an ac3krn PCM on this thread is opening its slave just now.
bool opening_slave();

class SlavePcm {
 public:
  SlavePcm() = default;
  SlavePcm(const SlavePcm &) = delete;
  SlavePcm &operator=(const SlavePcm &) = delete;
  ~SlavePcm();

  // Copies `root` and adds the slave definitions of `config` to it.
  int init(snd_config_t *root, const PluginConfig &config, int mode, std::string &error);
  // Opens the slave for `rate`, unless the one open already is it.
  int open_for(unsigned rate, std::string &error);
  // Sets 16-bit little-endian stereo at `rate` with a period of `period`
  // frames and a buffer of at least `buffer` frames (two bursts more where
  // the slave allows, room for the closing frames of a drain).
  int setup(unsigned rate, snd_pcm_uframes_t period, snd_pcm_uframes_t buffer, std::string &error);
  int hw_free();

  snd_pcm_t *pcm() const { return pcm_; }
  const std::string &name() const { return name_; }
  snd_pcm_uframes_t buffer_size() const { return buffer_; }
  bool can_pause() const { return can_pause_; }
  // Frames written since the last prepare.
  uint64_t written() const { return written_; }

  // Frames written but not yet played, or the slave's error (-EPIPE when it
  // ran dry).
  snd_pcm_sframes_t queued();
  // Frames until the next one written is played, or the slave's error.
  snd_pcm_sframes_t delay();
  // Writes `frames` of `data` if the slave has room for all of them:
  // returns the frames written (0 when there is no room yet), or the
  // slave's error.
  snd_pcm_sframes_t write(const uint8_t *data, snd_pcm_uframes_t frames);
  // Waits up to `ms` for room.
  int wait(int ms);

  int start();
  int drop();
  int prepare();
  int pause(bool enable);
  // Plays out everything written, blocking.
  int drain();
  // Wakes pollers once `frames` are free.
  int set_avail_min(snd_pcm_uframes_t frames);

 private:
  void close();

  snd_config_t *lconf_ = nullptr;
  const PluginConfig *config_ = nullptr;
  int mode_ = 0;
  snd_pcm_t *pcm_ = nullptr;
  const SlaveDef *open_def_ = nullptr;  // which definition pcm_ is
  unsigned open_rate_ = 0;              // for the default slave, its rate
  std::string name_;
  snd_pcm_sw_params_t *sw_ = nullptr;
  snd_pcm_uframes_t buffer_ = 0;
  snd_pcm_uframes_t avail_min_ = 0;
  bool mmap_ = false;
  bool can_pause_ = false;
  uint64_t written_ = 0;
};

}  // namespace ac3alsa

#endif
