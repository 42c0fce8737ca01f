/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * A sound card that keeps real time, for the tests of the ac3krn plugin
 * with real clients (PipeWire, PulseAudio clients, snd_pcm_set_params
 * writers): an ALSA I/O plugin (PCM type "ac3krn_rtcard").
 *
 * It takes 16-bit stereo into a ring buffer and plays it by the monotonic
 * clock from the moment it starts: its hardware pointer is the time since
 * the start in frames. It wakes its pollers once per period only, as a card
 * that interrupts at the end of each period does. When the clock passes the
 * last frame written it has run dry: it goes into XRUN and appends a line to
 * FILE.xruns. Every frame it plays is appended to FILE (raw 16-bit stereo).
 *
 *   pcm_type.ac3krn_rtcard { lib "<build>/libasound_module_pcm_ac3krn_rtcard.so" }
 *   pcm.card { type ac3krn_rtcard; file "/tmp/played.raw"; rate 48000 }
 *
 * Several cards may be open at once; each instance has its own state.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  unsigned char *ring;
  char *file;
  int out; /* the recording, opened at the first frame played */
  snd_pcm_uframes_t boundary, avail_min;
  uint64_t appl, hw;  /* frames written and played since prepare */
  uint64_t start_ns;  /* when the clock started, less the time paused */
  uint64_t paused_ns; /* when the pause began */
  int running, paused, xrun;
} card_t;

static uint64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static void append(card_t *c, const unsigned char *data, size_t bytes) {
  if (c->out < 0) c->out = open(c->file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  while (c->out >= 0 && bytes > 0) {
    const ssize_t n = write(c->out, data, bytes);
    if (n <= 0) break;
    data += n;
    bytes -= (size_t)n;
  }
}

static void note_xrun(card_t *c) {
  char path[4096], line[64];
  snprintf(path, sizeof path, "%s.xruns", c->file);
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const int n = snprintf(line, sizeof line, "xrun at frame %llu\n", (unsigned long long)c->hw);
  if (write(fd, line, (size_t)n) < 0) {
    /* nothing to do: the count is lost, not the test */
  }
  close(fd);
}

/* Plays what the clock says has passed, oldest first, and runs dry when
 * the clock passes the last frame written. */
static void update(card_t *c) {
  if (!c->running || c->paused || c->xrun) return;
  const uint64_t rate = c->io.rate;
  const uint64_t due = (now_ns() - c->start_ns) * rate / 1000000000u;
  const uint64_t to = due < c->appl ? due : c->appl;
  const snd_pcm_uframes_t size = c->io.buffer_size;
  while (c->hw < to) {
    const snd_pcm_uframes_t at = (snd_pcm_uframes_t)(c->hw % size);
    uint64_t n = size - at;
    if (n > to - c->hw) n = to - c->hw;
    append(c, c->ring + 4 * at, (size_t)n * 4);
    c->hw += n;
  }
  if (due > c->appl && c->io.state == SND_PCM_STATE_DRAINING) {
    c->running = 0; /* a drain ends in the stop, not in an underrun */
  } else if (due > c->appl) {
    c->xrun = 1;
    note_xrun(c);
  }
}

/* Arms the wake-up: the end of each period while running; at once while
 * stopped with a period of room (a card lets a writer fill it up) or run
 * dry; never while paused. */
static void arm(card_t *c) {
  struct itimerspec t;
  memset(&t, 0, sizeof t);
  const uint64_t period_ns = (uint64_t)c->io.period_size * 1000000000u / c->io.rate;
  if (c->running && !c->paused && !c->xrun) {
    const uint64_t elapsed = now_ns() - c->start_ns;
    const uint64_t next = c->start_ns + (elapsed / period_ns + 1) * period_ns;
    t.it_value.tv_sec = (time_t)(next / 1000000000u);
    t.it_value.tv_nsec = (long)(next % 1000000000u);
    t.it_interval.tv_sec = (time_t)(period_ns / 1000000000u);
    t.it_interval.tv_nsec = (long)(period_ns % 1000000000u);
  } else if (!c->paused && (c->xrun || c->io.buffer_size - (c->appl - c->hw) >= c->avail_min)) {
    t.it_value.tv_nsec = 1;
  }
  timerfd_settime(c->io.poll_fd, TFD_TIMER_ABSTIME, &t, NULL);
}

static snd_pcm_sframes_t card_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  card_t *c = io->private_data;
  update(c);
  if (c->xrun) return -EPIPE;
  const unsigned char *src =
      (const unsigned char *)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    const snd_pcm_uframes_t at = (snd_pcm_uframes_t)((c->appl + i) % io->buffer_size);
    memcpy(c->ring + 4 * at, src + 4 * i, 4);
  }
  c->appl += size;
  if (!c->running) arm(c);
  return (snd_pcm_sframes_t)size;
}

static snd_pcm_sframes_t card_pointer(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  update(c);
  if (c->xrun) return -EPIPE;
  return (snd_pcm_sframes_t)(c->hw % (c->boundary ? c->boundary : io->buffer_size));
}

static int card_delay(snd_pcm_ioplug_t *io, snd_pcm_sframes_t *delay) {
  card_t *c = io->private_data;
  update(c);
  if (c->xrun) return -EPIPE;
  *delay = (snd_pcm_sframes_t)(c->appl - c->hw);
  return 0;
}

static int card_start(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  if (c->appl == c->hw) return -EPIPE; /* as a card refuses to start empty */
  c->running = 1;
  c->paused = 0;
  c->start_ns = now_ns() - c->hw * 1000000000u / io->rate;
  arm(c);
  return 0;
}

static int card_stop(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  update(c);
  c->running = 0;
  c->paused = 0;
  arm(c);
  return 0;
}

static int card_prepare(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  c->appl = c->hw = 0;
  c->running = c->paused = c->xrun = 0;
  arm(c);
  return 0;
}

static int card_drain(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  update(c);
  if (c->running && !c->paused) {
    while (!c->xrun && c->hw < c->appl) {
      const uint64_t left = (c->appl - c->hw) * 1000000000u / io->rate;
      struct timespec t = {(time_t)(left / 1000000000u), (long)(left % 1000000000u)};
      nanosleep(&t, NULL);
      update(c);
    }
    /* Draining ends in the stop, not in an underrun. */
    c->running = 0;
  }
  return 0;
}

static int card_pause(snd_pcm_ioplug_t *io, int enable) {
  card_t *c = io->private_data;
  update(c);
  if (enable && !c->paused) {
    c->paused_ns = now_ns();
  } else if (!enable && c->paused) {
    c->start_ns += now_ns() - c->paused_ns;
  }
  c->paused = enable;
  arm(c);
  return 0;
}

static int card_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds,
                             unsigned short *revents) {
  card_t *c = io->private_data;
  uint64_t expirations;
  (void)nfds;
  if (pfd[0].revents & POLLIN) {
    if (read(io->poll_fd, &expirations, sizeof expirations) < 0) {
      /* not yet due: nothing to read */
    }
  }
  update(c);
  *revents = 0;
  if (c->xrun)
    *revents = POLLOUT | POLLERR;
  else if ((pfd[0].revents & POLLIN) && io->buffer_size - (c->appl - c->hw) >= c->avail_min)
    *revents = POLLOUT;
  if (!c->running) arm(c);
  return 0;
}

static int card_hw_params(snd_pcm_ioplug_t *io, snd_pcm_hw_params_t *params) {
  card_t *c = io->private_data;
  (void)params;
  free(c->ring);
  c->ring = calloc(io->buffer_size, 4);
  c->avail_min = io->period_size;
  return c->ring ? 0 : -ENOMEM;
}

static int card_sw_params(snd_pcm_ioplug_t *io, snd_pcm_sw_params_t *params) {
  card_t *c = io->private_data;
  snd_pcm_sw_params_get_boundary(params, &c->boundary);
  snd_pcm_sw_params_get_avail_min(params, &c->avail_min);
  return 0;
}

static int card_close(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  close(io->poll_fd);
  if (c->out >= 0) close(c->out);
  free(c->ring);
  free(c->file);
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
    .poll_revents = card_poll_revents,
    .delay = card_delay,
};

SND_PCM_PLUGIN_DEFINE_FUNC(ac3krn_rtcard) {
  snd_config_iterator_t i, next;
  long rate = 0;
  const char *file = NULL;
  (void)root;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    if (!strcmp(id, "rate") && snd_config_get_integer(n, &rate) >= 0) continue;
    if (!strcmp(id, "file") && snd_config_get_string(n, &file) >= 0) continue;
    SNDERR("rtcard: bad setting %s", id);
    return -EINVAL;
  }
  if (!file || stream != SND_PCM_STREAM_PLAYBACK) {
    SNDERR("rtcard: playback only, and a file is needed");
    return -EINVAL;
  }
  card_t *c = calloc(1, sizeof *c);
  if (!c) return -ENOMEM;
  c->out = -1;
  c->file = strdup(file);
  c->io.version = SND_PCM_IOPLUG_VERSION;
  c->io.name = "ac3krn real-time test card";
  c->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
  c->io.poll_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  c->io.poll_events = POLLIN;
  c->io.callback = &card_callbacks;
  c->io.private_data = c;
  if (!c->file || c->io.poll_fd < 0) {
    if (c->io.poll_fd >= 0) close(c->io.poll_fd);
    free(c->file);
    free(c);
    return -ENOMEM;
  }
  int err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
  if (err < 0) {
    close(c->io.poll_fd);
    free(c->file);
    free(c);
    return err;
  }
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED,
                                        SND_PCM_ACCESS_MMAP_INTERLEAVED};
  static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
  if ((err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_RATE,
                                             rate ? (unsigned)rate : 8000,
                                             rate ? (unsigned)rate : 192000)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 4 * 64,
                                             4 * 65536)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 4 * 1024,
                                             4 * 1024 * 1024)) < 0) {
    snd_pcm_ioplug_delete(&c->io);
    return err;
  }
  *pcmp = c->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(ac3krn_rtcard);
