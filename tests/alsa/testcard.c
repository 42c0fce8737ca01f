/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * A sound card for the tests of the ac3krn plugin: an ALSA I/O plugin
 * (PCM type "ac3krn_testcard") with a clock the test drives.
 *
 * It takes 16-bit stereo into a ring buffer like a card's and plays only
 * when the test says that time has passed (ac3krn_testcard_play). What it
 * plays is recorded as a receiver would see it: the frames written while
 * it runs, and zero frames for time spent stopped, paused or run dry. When
 * it runs dry it goes into XRUN, as a card does.
 *
 *   pcm_type.ac3krn_testcard { lib "<build>/libasound_module_pcm_ac3krn_testcard.so" }
 *   pcm.card { type ac3krn_testcard; rate 48000; pause false }
 *
 * rate limits it to one sample rate; "pause false" makes a card that
 * cannot pause; "buffer N" holds at most N frames. One card at a time.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  unsigned char *ring;
  snd_pcm_uframes_t boundary;
  unsigned long long appl, hw; /* frames written and played since prepare */
  int running, paused, xrun;
} card_t;

static card_t *g_card;
static unsigned char *g_record;
static size_t g_record_size, g_record_cap;

static void record(const unsigned char *frames, size_t count) {
  const size_t bytes = count * 4;
  if (g_record_size + bytes > g_record_cap) {
    size_t cap = g_record_cap ? g_record_cap : 1 << 16;
    while (cap < g_record_size + bytes) cap *= 2;
    unsigned char *grown = realloc(g_record, cap);
    if (!grown) abort();
    g_record = grown;
    g_record_cap = cap;
  }
  if (frames)
    memcpy(g_record + g_record_size, frames, bytes);
  else
    memset(g_record + g_record_size, 0, bytes);
  g_record_size += bytes;
}

/* Plays the queued frames from the ring, oldest first. */
static void play_queued(card_t *c, unsigned long long count) {
  const snd_pcm_uframes_t size = c->io.buffer_size;
  while (count > 0) {
    const snd_pcm_uframes_t at = (snd_pcm_uframes_t)(c->hw % size);
    snd_pcm_uframes_t n = size - at;
    if (n > count) n = (snd_pcm_uframes_t)count;
    record(c->ring + 4 * at, n);
    c->hw += n;
    count -= n;
  }
}

/* The test's clock: `frames` sample frames of time pass. */
__attribute__((visibility("default"))) void ac3krn_testcard_play(unsigned long frames) {
  card_t *c = g_card;
  if (!c || !c->running || c->paused || c->xrun) {
    record(NULL, frames);
    return;
  }
  const unsigned long long queued = c->appl - c->hw;
  if (frames <= queued) {
    play_queued(c, frames);
    return;
  }
  play_queued(c, queued);
  record(NULL, frames - queued);
  c->xrun = 1;
}

__attribute__((visibility("default"))) const unsigned char *ac3krn_testcard_recording(
    size_t *bytes) {
  *bytes = g_record_size;
  return g_record;
}

__attribute__((visibility("default"))) void ac3krn_testcard_clear(void) { g_record_size = 0; }

static snd_pcm_sframes_t card_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  card_t *c = io->private_data;
  const unsigned char *src =
      (const unsigned char *)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    const snd_pcm_uframes_t at = (snd_pcm_uframes_t)((c->appl + i) % io->buffer_size);
    memcpy(c->ring + 4 * at, src + 4 * i, 4);
  }
  c->appl += size;
  return (snd_pcm_sframes_t)size;
}

static snd_pcm_sframes_t card_pointer(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  if (c->xrun) return -EPIPE;
  return (snd_pcm_sframes_t)(c->hw % (c->boundary ? c->boundary : io->buffer_size));
}

static int card_delay(snd_pcm_ioplug_t *io, snd_pcm_sframes_t *delay) {
  card_t *c = io->private_data;
  if (c->xrun) return -EPIPE;
  *delay = (snd_pcm_sframes_t)(c->appl - c->hw);
  return 0;
}

static int card_start(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  if (c->appl == c->hw) return -EPIPE; /* as a card refuses to start empty */
  c->running = 1;
  return 0;
}

static int card_stop(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  c->running = 0;
  c->paused = 0;
  return 0;
}

static int card_prepare(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  c->appl = c->hw = 0;
  c->running = c->paused = c->xrun = 0;
  return 0;
}

static int card_drain(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  if (!c->xrun) play_queued(c, c->appl - c->hw);
  return 0;
}

static int card_pause(snd_pcm_ioplug_t *io, int enable) {
  card_t *c = io->private_data;
  c->paused = enable;
  return 0;
}

static int card_hw_params(snd_pcm_ioplug_t *io, snd_pcm_hw_params_t *params) {
  card_t *c = io->private_data;
  (void)params;
  free(c->ring);
  c->ring = calloc(io->buffer_size, 4);
  return c->ring ? 0 : -ENOMEM;
}

static int card_sw_params(snd_pcm_ioplug_t *io, snd_pcm_sw_params_t *params) {
  card_t *c = io->private_data;
  snd_pcm_sw_params_get_boundary(params, &c->boundary);
  return 0;
}

static int card_close(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  close(io->poll_fd);
  free(c->ring);
  if (g_card == c) g_card = NULL;
  free(c);
  return 0;
}

static const snd_pcm_ioplug_callback_t card_callbacks = {
    .start = card_start,
    .stop = card_stop,
    .pointer = card_pointer,
    .transfer = card_transfer,
    .close = card_close,
    .hw_params = card_hw_params,
    .sw_params = card_sw_params,
    .prepare = card_prepare,
    .drain = card_drain,
    .pause = card_pause,
    .delay = card_delay,
};

static const snd_pcm_ioplug_callback_t card_callbacks_no_pause = {
    .start = card_start,
    .stop = card_stop,
    .pointer = card_pointer,
    .transfer = card_transfer,
    .close = card_close,
    .hw_params = card_hw_params,
    .sw_params = card_sw_params,
    .prepare = card_prepare,
    .drain = card_drain,
    .delay = card_delay,
};

SND_PCM_PLUGIN_DEFINE_FUNC(ac3krn_testcard) {
  snd_config_iterator_t i, next;
  long rate = 0, buffer = 0;
  int can_pause = 1;
  (void)root;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    if (!strcmp(id, "rate") && snd_config_get_integer(n, &rate) >= 0) continue;
    if (!strcmp(id, "buffer") && snd_config_get_integer(n, &buffer) >= 0) continue;
    if (!strcmp(id, "pause") && (can_pause = snd_config_get_bool(n)) >= 0) continue;
    SNDERR("testcard: bad setting %s", id);
    return -EINVAL;
  }
  if (g_card || stream != SND_PCM_STREAM_PLAYBACK) return -EBUSY;
  card_t *c = calloc(1, sizeof *c);
  if (!c) return -ENOMEM;
  c->io.version = SND_PCM_IOPLUG_VERSION;
  c->io.name = "ac3krn test card";
  c->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
  c->io.poll_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  c->io.poll_events = POLLOUT;
  c->io.callback = can_pause ? &card_callbacks : &card_callbacks_no_pause;
  c->io.private_data = c;
  int err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
  if (err < 0) {
    close(c->io.poll_fd);
    free(c);
    return err;
  }
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
  if ((err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_RATE,
                                             rate ? (unsigned)rate : 8000,
                                             rate ? (unsigned)rate : 192000)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 4 * 1024,
                                             buffer ? 4 * (unsigned)buffer : 4 * 1024 * 1024)) <
          0) {
    snd_pcm_ioplug_delete(&c->io);
    return err;
  }
  g_card = c;
  *pcmp = c->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(ac3krn_testcard);
