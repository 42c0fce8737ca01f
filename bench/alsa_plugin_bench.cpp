// SPDX-License-Identifier: BSD-2-Clause
// Cost and latency of the ac3krn ALSA plugin, measured through alsa-lib
// with a null slave (no sound card): 6 channels of music-like audio at
// 48 kHz, 448 kbit/s, written one period at a time as aplay writes, in the
// configuration an application gets when it asks for nothing.
//
//   alsa_plugin_bench [PLUGIN.so [SECONDS]]
//
// Prints the CPU time per second of audio, the speed as a multiple of real
// time, the time a write that completes a frame takes until its burst is
// out (the plugin's own latency), and the default period and buffer with
// the latency of a full buffer.
#include <alsa/asoundlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frame_stream.h"
#include "music_signal.h"

#ifndef AC3KRN_PLUGIN_PATH
#define AC3KRN_PLUGIN_PATH ""
#endif

namespace {

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int fail(const char *what, int err) {
  std::fprintf(stderr, "alsa_plugin_bench: %s: %s\n", what, snd_strerror(err));
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string plugin = argc > 1 ? argv[1] : AC3KRN_PLUGIN_PATH;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  if (plugin.empty() || seconds <= 0) {
    std::fprintf(stderr, "usage: alsa_plugin_bench [PLUGIN.so [SECONDS]]\n");
    return 2;
  }
  constexpr unsigned kRate = 48000, kChannels = 6;

  // A configuration of its own: the plugin from the build tree on a null PCM.
  char dir[] = "/tmp/ac3krn-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string conf = std::string(dir) + "/asoundrc";
  if (FILE *f = std::fopen(conf.c_str(), "w")) {
    std::fprintf(f, "pcm_type.ac3krn { lib \"%s\" }\n", plugin.c_str());
    std::fprintf(f, "pcm.bench { type ac3krn; bitrate 448; slave.pcm { type null } }\n");
    std::fclose(f);
  }
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);

  snd_pcm_t *pcm;
  int err = snd_pcm_open(&pcm, "bench", SND_PCM_STREAM_PLAYBACK, 0);
  std::remove(conf.c_str());
  rmdir(dir);
  if (err < 0) return fail("open", err);
  snd_pcm_hw_params_t *hw;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_hw_params_any(pcm, hw);
  snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16);
  snd_pcm_hw_params_set_channels(pcm, hw, kChannels);
  snd_pcm_hw_params_set_rate(pcm, hw, kRate, 0);
  if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return fail("hw_params", err);
  snd_pcm_uframes_t buffer = 0, period = 0;
  snd_pcm_get_params(pcm, &buffer, &period);

  const std::vector<int16_t> audio =
      ac3bench::music_like(kChannels, static_cast<int64_t>(seconds) * kRate, kRate);
  const size_t frames = audio.size() / kChannels;
  const double audio_s = static_cast<double>(frames) / kRate;

  // Five runs, period by period, each write timed; the machine may be busy,
  // so the best and the median run are shown.
  std::vector<double> cpu_ms_per_s, write_us;
  write_us.reserve(5 * (frames / period + 1));
  for (int run = 0; run < 5; ++run) {
    snd_pcm_prepare(pcm);
    const double cpu0 = cpu_seconds();
    for (size_t at = 0; at + period <= frames; at += period) {
      const auto t0 = std::chrono::steady_clock::now();
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm, audio.data() + at * kChannels, period);
      const auto t1 = std::chrono::steady_clock::now();
      if (n != static_cast<snd_pcm_sframes_t>(period)) return fail("write", static_cast<int>(n));
      write_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    snd_pcm_drain(pcm);
    cpu_ms_per_s.push_back((cpu_seconds() - cpu0) / audio_s * 1000);
  }
  snd_pcm_close(pcm);
  std::sort(cpu_ms_per_s.begin(), cpu_ms_per_s.end());

  // The same audio through the encoding alone (ac3host::FrameStream, no
  // ALSA, no bursts), for what the plugin adds.
  std::vector<double> bare_ms_per_s;
  for (int run = 0; run < 5; ++run) {
    ac3host::StreamConfig config;
    config.sample_rate = kRate;
    config.kbps = 448;
    config.channels = kChannels;
    std::optional<ac3host::FrameStream> stream = ac3host::FrameStream::open(config);
    const double cpu0 = cpu_seconds();
    size_t bytes = 0;
    for (size_t at = 0; at < frames;) {
      at += stream->push(audio.data() + at * kChannels, frames - at);
      if (auto f = stream->take()) bytes += f->bytes.size();
    }
    while (stream->finish())
      if (auto f = stream->take()) bytes += f->bytes.size();
    bare_ms_per_s.push_back((cpu_seconds() - cpu0) / audio_s * 1000);
    if (bytes == 0) return 1;
  }
  std::sort(bare_ms_per_s.begin(), bare_ms_per_s.end());

  std::sort(write_us.begin(), write_us.end());
  std::printf("6 channels, 48000 Hz, 448 kbit/s, %d s of audio a run, null slave, 5 runs\n",
              seconds);
  std::printf("CPU time per second of audio: best %.3f ms (%.0fx real time), median %.3f ms\n",
              cpu_ms_per_s.front(), 1000 / cpu_ms_per_s.front(), cpu_ms_per_s[2]);
  std::printf("the encoding alone: best %.3f ms, median %.3f ms\n", bare_ms_per_s.front(),
              bare_ms_per_s[2]);
  std::printf("write of one period until its burst is out: median %.1f us, 99%% %.1f us\n",
              write_us[write_us.size() / 2], write_us[write_us.size() * 99 / 100]);
  std::printf("default period %lu frames (%.1f ms), buffer %lu frames (%.1f ms)\n",
              static_cast<unsigned long>(period), 1000.0 * period / kRate,
              static_cast<unsigned long>(buffer), 1000.0 * buffer / kRate);
  // What snd_pcm_delay() reports with the buffer full (tests/alsa check the
  // count on a clocked card; a null slave plays everything at once).
  const unsigned long full = buffer + 256;
  std::printf("a sample written into a full buffer plays %lu frames (%.1f ms) later\n", full,
              1000.0 * static_cast<double>(full) / kRate);
  return 0;
}
