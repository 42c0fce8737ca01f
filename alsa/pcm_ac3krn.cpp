// SPDX-License-Identifier: BSD-2-Clause
// The ALSA PCM plugin "ac3krn": 1 to 6 channels of 16-bit PCM in, AC-3 in
// IEC 61937 bursts out to a 16-bit stereo slave (an S/PDIF or HDMI output),
// so that a receiver decodes the surround mix.
//
// The application writes into this PCM as into a sound card. Its samples
// are taken at once: reordered from ALSA's channel order into A/52 order,
// gathered into frames of 1536 and encoded (ac3host::FrameStream); each
// frame goes to the slave as one burst of 1536 stereo frames. The two sides
// run at the same sample rate, so a sample of the application stands for a
// frame of the slave: the application's hardware pointer is the slave's
// playback position, and its buffer holds the samples of the frame being
// gathered, the burst not yet written and what the slave has not played.
//
// A period is one burst, the buffer a few. The channel count is fixed by
// the definition, because alsa-lib lets an I/O plugin bound periods and
// buffers in bytes only: in whole bursts for every channel count at once
// they would be far too coarse.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "channel_layouts.h"
#include "frame_stream.h"
#include "iec61937.h"
#include "plugin_config.h"
#include "slave_pcm.h"
#include "stream_choice.h"
#include "stream_params.h"

#ifndef SND_PCM_IOPLUG_FLAG_BOUNDARY_WA
#error "the ac3krn plugin needs alsa-lib 1.1.6 or newer (SND_PCM_IOPLUG_FLAG_BOUNDARY_WA)"
#endif

namespace ac3alsa {

namespace {

using ac3host::kBurstFrames;

using ac3host::Speaker;

// The order in which ALSA applications interleave channels (that of HDA
// cards and the sound servers): a layout's speakers in this order, so 5.1 is
// FL FR RL RR FC LFE and 7.1 FL FR RL RR FC LFE SL SR.
constexpr Speaker kAlsaOrder[] = {Speaker::FL,  Speaker::FR, Speaker::BL, Speaker::BR, Speaker::FC,
                                  Speaker::LFE, Speaker::SL, Speaker::SR, Speaker::BC};

// The application's speakers, in ALSA's order.
std::vector<Speaker> application_speakers(const PluginConfig &config) {
  const Speaker *speakers = config.mixed ? config.mixed->speakers.data()
                                         : ac3host::channel_layout(config.channels).speakers.data();
  const Speaker *end = speakers + config.channels;
  std::vector<Speaker> order;
  for (Speaker s : kAlsaOrder)
    if (std::find(speakers, end, s) != end) order.push_back(s);
  return order;
}

// The ALSA channel-map position of each application channel; one channel
// is MONO.
std::vector<unsigned> chmap_positions(const std::vector<Speaker> &speakers) {
  static constexpr unsigned kAlsa[] = {SND_CHMAP_FL,  SND_CHMAP_FR, SND_CHMAP_FC,
                                       SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RR,
                                       SND_CHMAP_RC,  SND_CHMAP_SL, SND_CHMAP_SR};
  if (speakers.size() == 1) return {SND_CHMAP_MONO};
  std::vector<unsigned> positions;
  for (Speaker s : speakers) positions.push_back(kAlsa[static_cast<unsigned>(s)]);
  return positions;
}

void report(const std::string &message) { SNDERR("ac3krn: %s", message.c_str()); }

class Plugin {
 public:
  static int open(snd_pcm_t **pcmp, const char *name, snd_config_t *root, snd_config_t *conf,
                  int mode);

  int start();
  int stop();
  snd_pcm_sframes_t pointer();
  snd_pcm_sframes_t transfer(const snd_pcm_channel_area_t *areas, snd_pcm_uframes_t offset,
                             snd_pcm_uframes_t size);
  int hw_params();
  int hw_free();
  int sw_params(snd_pcm_sw_params_t *params);
  int prepare();
  int drain();
  int pause(int enable);
  int poll_descriptors_count();
  int poll_descriptors(struct pollfd *pfd, unsigned int space);
  int poll_revents(struct pollfd *pfd, unsigned int nfds, unsigned short *revents);
  int delay(snd_pcm_sframes_t *delayp);
  snd_pcm_chmap_query_t **query_chmaps();
  snd_pcm_chmap_t *get_chmap();
  void dump(snd_output_t *out);

 private:
  int setup_constraints();
  // Set up (hw_params succeeded): a slave and an encoder.
  bool ready() const { return stream_ && slave_.pcm() && slave_.buffer_size() > 0; }
  // Samples taken but in no burst yet.
  uint64_t held() const {
    return silence_ +
           (stream_ ? stream_->pending() + (stream_->frame_waiting() ? kBurstFrames : 0) : 0);
  }
  // Hands completed frames to the slave as far as it takes them.
  void pump();
  // Drops the samples held and any burst not yet written.
  void discard();
  void lead_in();
  // The application frames played so far, or the slave's error.
  snd_pcm_sframes_t played(uint64_t &frames);
  void tune_wakeup();
  // Follows a rewind or forward of the application's pointer.
  void follow_application();
  void push_silence();

  snd_pcm_ioplug_t io_{};
  PluginConfig config_;
  // How the application's channels (in ALSA's order) become the encoder's,
  // and their channel-map positions.
  ac3host::LayoutMatch layout_{};
  std::vector<unsigned> positions_;
  // One burst of the encoder's channels, mixed from the application's when
  // the layout is not the encoder's own.
  std::array<int16_t, kBurstFrames * 6> mixed_{};
  SlavePcm slave_;
  int kbps_ = 0;
  std::optional<ac3host::FrameStream> stream_;
  ac3host::BurstQueue burst_;  // the burst on its way to the slave
  uint64_t accepted_ = 0;      // application frames taken since prepare
  uint64_t played_base_ = 0;   // played by the slave before its last restart
  uint64_t lead_in_ = 0;       // slave frames ahead of the application's in this run
  uint64_t skip_ = 0;          // frames to skip, already written before a rewind
  uint64_t silence_ = 0;       // frames of silence a forward left, not yet pushed
  snd_pcm_uframes_t boundary_ = 0;
  snd_pcm_uframes_t avail_min_ = kBurstFrames;
  bool started_ = false;        // the application started the stream
  bool paused_ = false;         // and paused it
  bool slave_running_ = false;  // the slave was started for it
  bool xrun_ = false;           // the slave ran dry, and the application was told
};

Plugin *self(snd_pcm_ioplug_t *io) { return static_cast<Plugin *>(io->private_data); }

// --- Opening -----------------------------------------------------------------

int Plugin::open(snd_pcm_t **pcmp, const char *name, snd_config_t *root, snd_config_t *conf,
                 int mode) {
  if (opening_slave()) {
    report("the slave of an ac3krn PCM cannot itself be an ac3krn PCM");
    return -EINVAL;
  }
  std::unique_ptr<Plugin> p(new (std::nothrow) Plugin);
  if (!p) return -ENOMEM;
  std::string error;
  int err = parse_config(conf, p->config_, error);
  if (err >= 0) {
    const std::vector<Speaker> speakers = application_speakers(p->config_);
    p->layout_ = *ac3host::match_layout(speakers);
    p->positions_ = chmap_positions(speakers);
    // Every frame must at least fit as silence; a frame is no smaller at
    // 44.1 and 32 kHz than at 48 kHz, so the check at 48 kHz holds for all.
    const ac3host::StreamRequest request{48000, p->layout_.coded->channels, p->config_.kbps};
    ac3host::StreamError why = ac3host::check_stream(request);
    if (why.kind != ac3host::StreamError::kNone) {
      error = why.message;
      err = -EINVAL;
    } else {
      p->kbps_ = ac3host::choose_stream(request, &why)->kbps;
    }
  }
  if (err >= 0) err = p->slave_.init(root, p->config_, mode, error);
  if (err >= 0) err = p->slave_.open_for(48000, error);
  if (err < 0) {
    report(error);
    return err;
  }

  static const snd_pcm_ioplug_callback_t callbacks = {
      .start = [](snd_pcm_ioplug_t *io) { return self(io)->start(); },
      .stop = [](snd_pcm_ioplug_t *io) { return self(io)->stop(); },
      .pointer = [](snd_pcm_ioplug_t *io) { return self(io)->pointer(); },
      .transfer = [](snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                     snd_pcm_uframes_t offset,
                     snd_pcm_uframes_t size) { return self(io)->transfer(areas, offset, size); },
      .close =
          [](snd_pcm_ioplug_t *io) {
            delete self(io);
            return 0;
          },
      .hw_params = [](snd_pcm_ioplug_t *io,
                      snd_pcm_hw_params_t *) { return self(io)->hw_params(); },
      .hw_free = [](snd_pcm_ioplug_t *io) { return self(io)->hw_free(); },
      .sw_params = [](snd_pcm_ioplug_t *io,
                      snd_pcm_sw_params_t *params) { return self(io)->sw_params(params); },
      .prepare = [](snd_pcm_ioplug_t *io) { return self(io)->prepare(); },
      .drain = [](snd_pcm_ioplug_t *io) { return self(io)->drain(); },
      .pause = [](snd_pcm_ioplug_t *io, int enable) { return self(io)->pause(enable); },
      .resume = nullptr,
      .poll_descriptors_count =
          [](snd_pcm_ioplug_t *io) { return self(io)->poll_descriptors_count(); },
      .poll_descriptors = [](snd_pcm_ioplug_t *io, struct pollfd *pfd,
                             unsigned int space) { return self(io)->poll_descriptors(pfd, space); },
      .poll_revents =
          [](snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds, unsigned short *revents) {
            return self(io)->poll_revents(pfd, nfds, revents);
          },
      .dump = [](snd_pcm_ioplug_t *io, snd_output_t *out) { self(io)->dump(out); },
      .delay = [](snd_pcm_ioplug_t *io,
                  snd_pcm_sframes_t *delayp) { return self(io)->delay(delayp); },
      .query_chmaps = [](snd_pcm_ioplug_t *io) { return self(io)->query_chmaps(); },
      .get_chmap = [](snd_pcm_ioplug_t *io) { return self(io)->get_chmap(); },
      .set_chmap = nullptr,
  };
  p->io_.version = SND_PCM_IOPLUG_VERSION;
  p->io_.name = "ac3krn: AC-3 over S/PDIF and HDMI";
  p->io_.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
  p->io_.poll_fd = -1;
  p->io_.poll_events = POLLOUT;
  p->io_.mmap_rw = 0;
  p->io_.callback = &callbacks;
  p->io_.private_data = p.get();
  err = snd_pcm_ioplug_create(&p->io_, name, SND_PCM_STREAM_PLAYBACK, mode);
  if (err < 0) {
    report(std::string("cannot create the PCM: ") + snd_strerror(err));
    return err;
  }
  // From here the PCM owns the plugin: closing it deletes the plugin.
  Plugin *plugin = p.release();
  if ((err = plugin->setup_constraints()) < 0) {
    report(std::string("cannot set the PCM's parameters: ") + snd_strerror(err));
    snd_pcm_ioplug_delete(&plugin->io_);
    return err;
  }
  *pcmp = plugin->io_.pcm;
  return 0;
}

int Plugin::setup_constraints() {
  // A period is one burst and the buffer 3 to buffer_bursts of them. The
  // frame being gathered counts inside the buffer, so with two bursts the
  // buffer would have to be completely full at every burst boundary, which
  // a writer of chunks that are not whole bursts never is; with three it
  // may lack up to a burst when the card wakes it. Periods
  // of several bursts are left out: alsa-lib's search for the period time
  // nearest to a wish (aplay's way) fails at 44.1 kHz, where the burst's
  // duration is no whole number of microseconds, once there is a choice.
  static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S16};
  // The rates S/PDIF carries.
  static constexpr std::array<unsigned, 3> rates = ac3host::kFullRates;
  const unsigned burst_bytes = kBurstFrames * 2 * config_.channels;
  const unsigned bursts = config_.buffer_bursts;
  std::vector<unsigned> buffer_bytes;
  for (unsigned n = 3; n <= bursts; ++n) buffer_bytes.push_back(n * burst_bytes);
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_CHANNELS, config_.channels,
                                             config_.channels)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_RATE, 3, rates.data())) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 1, &burst_bytes)) <
          0 ||
      (err = snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_BUFFER_BYTES,
                                           static_cast<unsigned>(buffer_bytes.size()),
                                           buffer_bytes.data())) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_PERIODS, 3, bursts)) < 0)
    return err;
  return 0;
}

// --- Set-up --------------------------------------------------------------------

int Plugin::hw_params() {
  const unsigned rate = io_.rate;
  xrun_ = false;  // what was held before is not for the new set-up
  try {
    std::string error;
    int err = 0;
    if (io_.format != SND_PCM_FORMAT_S16 || io_.channels != config_.channels ||
        !ac3host::spdif_rate_supported(rate) || io_.period_size % kBurstFrames != 0 ||
        io_.buffer_size % kBurstFrames != 0) {
      error = "unsupported setup: " + std::to_string(io_.channels) + " channels at " +
              std::to_string(rate) + " Hz, period " + std::to_string(io_.period_size) +
              ", buffer " + std::to_string(io_.buffer_size);
      err = -EINVAL;
    }
    if (err >= 0) err = slave_.open_for(rate, error);
    if (err >= 0) err = slave_.setup(rate, io_.period_size, io_.buffer_size, error);
    if (err >= 0 && (!stream_ || stream_->config().sample_rate != rate)) {
      stream_.reset();
      ac3host::StreamError why;
      stream_ = ac3host::open_stream({rate, layout_.coded->channels, kbps_, layout_.source}, &why);
      if (!stream_) {
        error = why.message;
        err = why.kind == ac3host::StreamError::kOther ? -ENOMEM : -EINVAL;
      }
    }
    if (err < 0) {
      report(error);
      stream_.reset();  // not ready until a set-up succeeds
    }
    return err;
  } catch (const std::bad_alloc &) {
    report("out of memory");
    stream_.reset();
    return -ENOMEM;
  }
}

int Plugin::hw_free() { return slave_.hw_free(); }

int Plugin::sw_params(snd_pcm_sw_params_t *params) {
  snd_pcm_sw_params_get_avail_min(params, &avail_min_);
  snd_pcm_sw_params_get_boundary(params, &boundary_);
  return 0;
}

int Plugin::prepare() {
  if (!ready()) return -EBADFD;
  slave_.drop();
  const int err = slave_.prepare();
  accepted_ = 0;
  played_base_ = 0;
  lead_in_ = 0;
  skip_ = 0;
  silence_ = 0;
  started_ = false;
  paused_ = false;
  slave_running_ = false;
  if (err < 0) {
    report(std::string("the slave PCM cannot be prepared: ") + snd_strerror(err));
    return err;
  }
  if (xrun_)
    lead_in();
  else
    discard();
  xrun_ = false;
  tune_wakeup();
  return 0;
}

void Plugin::lead_in() {
  // After an underrun the samples that were still held are not lost: the
  // stream before the gap is closed (its last frame zero-padded, and the
  // frame that brings out its last 256 samples) and goes out first. A burst
  // that a short write had cut is lost with the slave's contents.
  if (burst_.unwritten_frames() < kBurstFrames) burst_.clear();
  skip_ = 0;
  silence_ = 0;
  for (;;) {
    if (burst_.empty()) {
      if (!stream_->frame_waiting() && !stream_->finish()) break;
      burst_.put(stream_->take()->bytes);
    }
    // The slave is empty and holds at least two bursts.
    const std::span<const uint8_t> whole = burst_.unwritten();
    burst_.clear();
    if (slave_.write(whole.data(), kBurstFrames) == static_cast<snd_pcm_sframes_t>(kBurstFrames))
      lead_in_ += kBurstFrames;
  }
}

void Plugin::discard() {
  burst_.clear();
  skip_ = 0;
  silence_ = 0;
  // What follows starts a stream of its own. When the encoder cannot be had
  // afresh (out of memory), closing the stream flushes its history with
  // silence instead, and the frames that brings are dropped.
  if (stream_ && !stream_->restart())
    while (stream_->finish()) stream_->take();
}

// --- The stream -----------------------------------------------------------------

void Plugin::pump() {
  for (;;) {
    if (!burst_.empty()) {
      const snd_pcm_sframes_t n =
          slave_.write(burst_.unwritten().data(), burst_.unwritten_frames());
      if (n <= 0) return;  // no room yet, or an error that pointer() reports
      burst_.written(static_cast<size_t>(n));
      if (!burst_.empty()) return;
      if (started_ && !paused_ && !slave_running_ && slave_.start() >= 0) slave_running_ = true;
    }
    if (!stream_ || !stream_->frame_waiting()) return;
    // A frame the burst cannot carry (not at the rates the PCM takes) would
    // become a burst of zeros, which keeps the timing.
    burst_.put(stream_->take()->bytes);
  }
}

void Plugin::follow_application() {
  // Samples are encoded as they are written, so a rewind (snd_pcm_rewind)
  // cannot take them back: as many frames as it took back are skipped when
  // written again, and the audio written first plays. A forward
  // (snd_pcm_forward) leaves frames unwritten, which play as silence.
  if (boundary_ == 0) return;
  const uint64_t expected = accepted_ % boundary_;
  const uint64_t actual = io_.appl_ptr % boundary_;
  if (actual == expected) return;
  const uint64_t back = (expected + boundary_ - actual) % boundary_;
  if (back <= io_.buffer_size) {
    accepted_ -= back;
    skip_ += back;
    return;
  }
  uint64_t ahead = boundary_ - back;
  accepted_ += ahead;
  const uint64_t skipped = std::min(skip_, ahead);
  skip_ -= skipped;
  silence_ += ahead - skipped;
  push_silence();
}

void Plugin::push_silence() {
  static const std::array<int16_t, kBurstFrames * 6> zeros{};
  while (silence_ > 0) {
    pump();
    if (stream_->frame_waiting()) return;
    silence_ -= stream_->push(zeros.data(), std::min<uint64_t>(silence_, kBurstFrames));
  }
}

snd_pcm_sframes_t Plugin::transfer(const snd_pcm_channel_area_t *areas, snd_pcm_uframes_t offset,
                                   snd_pcm_uframes_t size) {
  if (!ready()) return -EBADFD;
  follow_application();
  push_silence();
  const unsigned channels = config_.channels;
  const auto *pcm = reinterpret_cast<const int16_t *>(
      static_cast<const char *>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 8);
  // Frames written again after a rewind are already in the stream.
  snd_pcm_uframes_t done = std::min<uint64_t>(skip_, size);
  skip_ -= done;
  while (done < size && silence_ == 0) {
    pump();
    // A frame waits only when the slave takes nothing more just now.
    if (stream_->frame_waiting()) break;
    if (layout_.direct) {
      done += stream_->push(pcm + done * channels, size - done);
    } else {
      // Up to a burst mixed; what the stream does not take yet is mixed
      // again on the next round.
      const size_t n = std::min<size_t>(size - done, kBurstFrames);
      ac3host::remix(layout_, pcm + done * channels, n, mixed_.data());
      done += stream_->push(mixed_.data(), n);
    }
  }
  pump();
  accepted_ += done;
  tune_wakeup();
  return static_cast<snd_pcm_sframes_t>(done);
}

snd_pcm_sframes_t Plugin::played(uint64_t &frames) {
  const snd_pcm_sframes_t queued = slave_.queued();
  if (queued < 0) {
    xrun_ = true;
    return queued;
  }
  // The slave's frames in this run, less those of the lead-in.
  const uint64_t slave = played_base_ + slave_.written() - static_cast<uint64_t>(queued);
  frames = std::min(accepted_, slave > lead_in_ ? slave - lead_in_ : 0);
  return 0;
}

snd_pcm_sframes_t Plugin::pointer() {
  if (!ready() || boundary_ == 0) return 0;
  if (io_.state == SND_PCM_STATE_SETUP || io_.state == SND_PCM_STATE_OPEN) return 0;
  follow_application();
  push_silence();
  pump();
  uint64_t frames = 0;
  if (const snd_pcm_sframes_t err = played(frames); err < 0) return err;
  return static_cast<snd_pcm_sframes_t>(frames % boundary_);
}

int Plugin::delay(snd_pcm_sframes_t *delayp) {
  if (!ready()) return -EBADFD;
  if (io_.state == SND_PCM_STATE_XRUN) return -EPIPE;
  follow_application();
  push_silence();
  pump();
  const snd_pcm_sframes_t d = slave_.delay();
  if (d < 0) {
    xrun_ = true;
    return static_cast<int>(d);
  }
  *delayp = static_cast<snd_pcm_sframes_t>(held() + burst_.unwritten_frames()) + d +
            ac3host::kTransformDelay;
  return 0;
}

void Plugin::tune_wakeup() {
  if (!ready()) return;
  // The application may write again once avail_min frames are free in its
  // buffer. Those are free once the slave's buffer (larger by its extra
  // room) has avail_min free beyond the samples not in it yet, less the
  // part of a lead-in still to play.
  const snd_pcm_uframes_t slave_buffer = slave_.buffer_size();
  int64_t want = static_cast<int64_t>(avail_min_ + held() + burst_.unwritten_frames() +
                                      (slave_buffer - io_.buffer_size));
  if (lead_in_ > 0) {
    const snd_pcm_sframes_t queued = slave_.queued();
    const uint64_t played =
        queued < 0 ? lead_in_ : played_base_ + slave_.written() - static_cast<uint64_t>(queued);
    if (played < lead_in_) want -= static_cast<int64_t>(lead_in_ - played);
  }
  want = std::clamp<int64_t>(want, 1, static_cast<int64_t>(slave_buffer));
  slave_.set_avail_min(static_cast<snd_pcm_uframes_t>(want));
}

int Plugin::start() {
  if (!ready()) return -EBADFD;
  started_ = true;
  if (slave_.written() > 0 && !slave_running_) {
    const int err = slave_.start();
    if (err < 0) return err;
    slave_running_ = true;
  }
  return 0;
}

int Plugin::stop() {
  if (!ready()) return 0;
  slave_.drop();
  xrun_ = false;
  started_ = false;
  paused_ = false;
  slave_running_ = false;
  discard();
  return 0;
}

int Plugin::drain() {
  if (!ready()) return -EBADFD;
  // The last partial frame zero-padded, and the frame of silence that
  // brings out the encoder's last 256 samples where the padding does not.
  follow_application();
  for (int idle = 0;;) {
    const uint64_t before = slave_.written();
    push_silence();
    pump();
    if (burst_.empty() && !stream_->frame_waiting() && silence_ == 0) {
      if (!stream_->finish()) break;
      continue;
    }
    const snd_pcm_sframes_t q = slave_.queued();
    if (q == -EPIPE || q == -ESTRPIPE) {
      // The slave ran dry before the end: start it again for the rest.
      played_base_ += slave_.written();
      slave_.drop();
      if (const int err = slave_.prepare(); err < 0) return err;
      slave_running_ = false;
      continue;
    }
    if (!slave_running_ && slave_.written() > 0 && slave_.start() >= 0) slave_running_ = true;
    if (slave_.written() != before) {
      idle = 0;
      continue;
    }
    const int ready = slave_.wait(1000);
    if (ready == -EPIPE || ready == -ESTRPIPE) continue;
    if (ready <= 0 || ++idle > 1000) {
      report("the slave PCM takes no more data; the drain stops here");
      return ready < 0 ? ready : -EIO;
    }
  }
  if (!slave_running_ && slave_.written() > 0) {
    if (const int err = slave_.start(); err < 0) return err;
    slave_running_ = true;
  }
  if (slave_running_) slave_.drain();
  return 0;
}

int Plugin::pause(int enable) {
  if (!ready()) return -EBADFD;
  paused_ = enable != 0;
  if (slave_running_ && slave_.can_pause()) return slave_.pause(paused_);
  if (paused_ && slave_running_) {
    // A slave that cannot pause is stopped; what it held is lost and counts
    // as played. A burst cut by a short write is dropped too.
    played_base_ += slave_.written();
    if (!burst_.empty() && burst_.unwritten_frames() < kBurstFrames) {
      played_base_ += burst_.unwritten_frames();
      burst_.clear();
    }
    slave_.drop();
    slave_running_ = false;
    return slave_.prepare();
  }
  if (!paused_ && !slave_running_ && slave_.written() > 0) {
    if (const int err = slave_.start(); err < 0) return err;
    slave_running_ = true;
  }
  return 0;
}

// --- Polling ----------------------------------------------------------------------

int Plugin::poll_descriptors_count() {
  return slave_.pcm() ? snd_pcm_poll_descriptors_count(slave_.pcm()) : -EBADFD;
}

int Plugin::poll_descriptors(struct pollfd *pfd, unsigned int space) {
  return slave_.pcm() ? snd_pcm_poll_descriptors(slave_.pcm(), pfd, space) : -EBADFD;
}

int Plugin::poll_revents(struct pollfd *pfd, unsigned int nfds, unsigned short *revents) {
  if (!slave_.pcm()) return -EBADFD;
  unsigned short r = 0;
  const int err = snd_pcm_poll_descriptors_revents(slave_.pcm(), pfd, nfds, &r);
  if (err < 0) return err;
  if (r & (POLLERR | POLLNVAL)) {
    // Wakes the application, whose next call finds the underrun.
    *revents = POLLOUT;
    return 0;
  }
  if ((r & POLLOUT) && ready()) {
    uint64_t frames = 0;
    if (played(frames) >= 0 && io_.buffer_size - (accepted_ - frames) < avail_min_)
      r &= static_cast<unsigned short>(~POLLOUT);
  }
  *revents = r;
  return 0;
}

// --- Channel map and dump --------------------------------------------------------

snd_pcm_chmap_query_t **Plugin::query_chmaps() {
  const unsigned n = config_.channels;
  auto **maps = static_cast<snd_pcm_chmap_query_t **>(std::calloc(2, sizeof(void *)));
  if (!maps) return nullptr;
  maps[0] = static_cast<snd_pcm_chmap_query_t *>(
      std::malloc(sizeof(snd_pcm_chmap_query_t) + n * sizeof(unsigned)));
  if (!maps[0]) {
    std::free(maps);
    return nullptr;
  }
  maps[0]->type = SND_CHMAP_TYPE_FIXED;
  maps[0]->map.channels = n;
  std::copy_n(positions_.begin(), n, maps[0]->map.pos);
  return maps;
}

snd_pcm_chmap_t *Plugin::get_chmap() {
  const unsigned n = config_.channels;
  auto *map =
      static_cast<snd_pcm_chmap_t *>(std::malloc(sizeof(snd_pcm_chmap_t) + n * sizeof(unsigned)));
  if (!map) return nullptr;
  map->channels = n;
  std::copy_n(positions_.begin(), n, map->pos);
  return map;
}

void Plugin::dump(snd_output_t *out) {
  if (layout_.direct)
    snd_output_printf(out, "ac3krn: AC-3 of %u channels at %d kbit/s in IEC 61937 bursts\n",
                      config_.channels, kbps_);
  else
    snd_output_printf(out, "ac3krn: %s (%u channels) as AC-3 %s at %d kbit/s in IEC 61937 bursts\n",
                      layout_.input, config_.channels, layout_.coded->name, kbps_);
  if (io_.state != SND_PCM_STATE_OPEN) {
    snd_output_printf(out, "Its setup is:\n");
    snd_pcm_dump_setup(io_.pcm, out);
  }
  snd_output_printf(out, "Slave: %s\n", slave_.name().c_str());
  if (slave_.pcm()) snd_pcm_dump(slave_.pcm(), out);
}

}  // namespace

}  // namespace ac3alsa

// The entry point and its version tag are what alsa-lib looks up in the
// library (exports.map keeps everything else local).
#pragma GCC visibility push(default)
extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(ac3krn) {
  if (stream != SND_PCM_STREAM_PLAYBACK) {
    SNDERR("ac3krn: %s is for playback only", name);
    return -EINVAL;
  }
  try {
    return ac3alsa::Plugin::open(pcmp, name, root, conf, mode);
  } catch (const std::bad_alloc &) {
    SNDERR("ac3krn: out of memory");
    return -ENOMEM;
  }
}

SND_PCM_PLUGIN_SYMBOL(ac3krn)

}  // extern "C"
#pragma GCC visibility pop
