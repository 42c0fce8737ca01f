/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * An ordinary ALSA writer, for the real-time tests: it asks
 * snd_pcm_set_params for a latency, writes a tone per channel in chunks of
 * a fixed size with blocking snd_pcm_writei, recovers from underruns as
 * applications do, drains, and prints how many underruns it saw.
 *
 *   rt_writer DEVICE CHANNELS LATENCY_MS CHUNK SECONDS
 *
 * The tones by ALSA channel (FL FR RL RR FC LFE) are 500, 700, 1100, 1300,
 * 900 and 60 Hz at 0.3 of full scale, from frame 0.
 */
#include <alsa/asoundlib.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: rt_writer DEVICE CHANNELS LATENCY_MS CHUNK SECONDS\n");
    return 2;
  }
  static const double hz[6] = {500, 700, 1100, 1300, 900, 60};
  const unsigned channels = (unsigned)atoi(argv[2]);
  const unsigned latency_us = (unsigned)atoi(argv[3]) * 1000u;
  const size_t chunk = (size_t)atol(argv[4]);
  const unsigned rate = 48000;
  const size_t frames = (size_t)(atof(argv[5]) * rate);
  if (channels < 1 || channels > 6 || chunk == 0) return 2;
  snd_pcm_t *pcm;
  int err = snd_pcm_open(&pcm, argv[1], SND_PCM_STREAM_PLAYBACK, 0);
  if (err >= 0)
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate,
                             0, latency_us);
  if (err < 0) {
    fprintf(stderr, "rt_writer: %s: %s\n", argv[1], snd_strerror(err));
    return 1;
  }
  snd_pcm_uframes_t buffer = 0, period = 0;
  snd_pcm_get_params(pcm, &buffer, &period);
  short *pcm16 = malloc(frames * channels * sizeof *pcm16);
  if (!pcm16) return 1;
  for (size_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < channels; ++c)
      pcm16[i * channels + c] =
          (short)lround(32767 * 0.3 * sin(2 * M_PI * hz[channels == 1 ? 4 : c] * (double)i / rate));
  unsigned underruns = 0;
  for (size_t done = 0; done < frames;) {
    const size_t n = frames - done < chunk ? frames - done : chunk;
    const snd_pcm_sframes_t w = snd_pcm_writei(pcm, pcm16 + done * channels, n);
    if (w == -EPIPE) {
      ++underruns;
      if ((err = snd_pcm_prepare(pcm)) < 0) break;
      continue;
    }
    if (w < 0) {
      err = (int)w;
      break;
    }
    done += (size_t)w;
  }
  if (err >= 0) err = snd_pcm_drain(pcm);
  if (err == -EPIPE) ++underruns, err = 0;
  printf("buffer %lu period %lu underruns %u\n", (unsigned long)buffer, (unsigned long)period,
         underruns);
  snd_pcm_close(pcm);
  free(pcm16);
  if (err < 0) {
    fprintf(stderr, "rt_writer: %s\n", snd_strerror(err));
    return 1;
  }
  return underruns ? 3 : 0;
}
