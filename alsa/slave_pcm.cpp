// SPDX-License-Identifier: BSD-2-Clause
#include "slave_pcm.h"

#include <cerrno>
#include <cstring>

#include "iec61937.h"

namespace ac3alsa {

namespace {

// Slaves opened from inside an ac3krn open on this thread: an ac3krn PCM
// that is (through however many definitions) its own slave would otherwise
// recurse until the stack runs out.
thread_local int g_opening = 0;

// The index is the position in the four-entry `defs` arrays: 0 is `any_rate`, 1 to 3 are
// `by_rate`. init() and open_for() must list them in the same order, or a rate would open another
// rate's definition.
std::string slave_id(size_t index) { return "__ac3krn_slave_" + std::to_string(index); }

std::string alsa_error(int err) { return snd_strerror(err); }

// The card named by CARD=... in a PCM name, when there is no such card;
// empty otherwise.
std::string missing_card(const std::string &name) {
  // Walks the comma-separated arguments after the first colon and judges by the first CARD= it
  // meets. In "x:DEV=0,CARD=Foo" it passes over DEV=0, takes "Foo", and returns it only if ALSA
  // finds no index for that card.
  const size_t colon = name.find(':');
  if (colon == std::string::npos) return {};
  for (size_t at = colon + 1; at < name.size();) {
    size_t end = name.find(',', at);
    if (end == std::string::npos) end = name.size();
    const std::string arg = name.substr(at, end - at);
    if (arg.rfind("CARD=", 0) == 0) {
      std::string card = arg.substr(5);
      if (card.size() >= 2 && card.front() == '"' && card.back() == '"')
        card = card.substr(1, card.size() - 2);
      return !card.empty() && snd_card_get_index(card.c_str()) < 0 ? card : std::string();
    }
    at = end + 1;
  }
  return {};
}

}  // namespace

bool opening_slave() { return g_opening > 0; }

SlavePcm::~SlavePcm() {
  // The PCM goes first, while the configuration it was opened from still exists.
  close();
  if (sw_) snd_pcm_sw_params_free(sw_);
  if (lconf_) snd_config_delete(lconf_);
}

// Leaves `lconf_`, `sw_` and `config_` alone, so open_for() can open another slave straight
// afterwards.
void SlavePcm::close() {
  if (pcm_) snd_pcm_close(pcm_);
  pcm_ = nullptr;
  open_def_ = nullptr;
  open_rate_ = 0;
  buffer_ = 0;
  avail_min_ = 0;
  written_ = 0;
}

int SlavePcm::init(snd_config_t *root, const PluginConfig &config, int mode, std::string &error) {
  // Only the address is kept, and open_for() later compares the addresses of its members, so
  // `config` must stay in place as long as this object is used.
  config_ = &config;
  mode_ = (mode & ~SND_PCM_ASYNC) | SND_PCM_NONBLOCK;
  int err = root ? snd_config_copy(&lconf_, root) : snd_config_top(&lconf_);
  if (err < 0) {
    error = "cannot copy the configuration: " + alsa_error(err);
    return err;
  }
  // Definitions given in place join the copy under names of their own.
  const SlaveDef *defs[4] = {&config.any_rate, &config.by_rate[0], &config.by_rate[1],
                             &config.by_rate[2]};
  snd_config_t *pcms = nullptr;
  for (size_t i = 0; i < 4; ++i) {
    // Slots without a compound are skipped but keep their index: if only by_rate[1] has one, it is
    // added as "__ac3krn_slave_2".
    if (!defs[i]->node) continue;
    if (!pcms && snd_config_search(lconf_, "pcm", &pcms) < 0) {
      if ((err = snd_config_make_compound(&pcms, "pcm", 0)) < 0 ||
          (err = snd_config_add(lconf_, pcms)) < 0) {
        error = "cannot build the slave's configuration: " + alsa_error(err);
        return err;
      }
    }
    snd_config_t *copy = nullptr;
    if ((err = snd_config_copy(&copy, defs[i]->node)) < 0 ||
        (err = snd_config_set_id(copy, slave_id(i).c_str())) < 0 ||
        (err = snd_config_add(pcms, copy)) < 0) {
      // Reaching this point means the copy was not added to the tree, so it is still ours to
      // delete. Once added, it is freed with `lconf_`.
      if (copy) snd_config_delete(copy);
      error = "cannot build the slave's configuration: " + alsa_error(err);
      return err;
    }
  }
  if ((err = snd_pcm_sw_params_malloc(&sw_)) < 0) {
    error = "out of memory";
    return err;
  }
  return 0;
}

int SlavePcm::open_for(unsigned rate, std::string &error) {
  const SlaveDef *def = slave_for(*config_, rate);
  // One definition serves every rate that resolves to it, so a change from 48000 to 44100 keeps a
  // shared slave.pcm open. The default slave has a null `def` and a name that depends on the rate,
  // hence the extra comparison. `pcm_` is tested because `open_def_` is null when nothing is open,
  // too.
  if (pcm_ && def == open_def_ && (def || open_rate_ == rate)) return 0;
  close();

  std::string name;
  if (!def) {
    name = default_slave(rate);
  } else if (def->node) {
    const SlaveDef *defs[4] = {&config_->any_rate, &config_->by_rate[0], &config_->by_rate[1],
                               &config_->by_rate[2]};
    for (size_t i = 0; i < 4; ++i)
      if (defs[i] == def) name = slave_id(i);
  } else {
    name = def->name;
  }
  // Raised only around the open call, so a nested ac3krn open on this thread sees opening_slave()
  // return true.
  ++g_opening;
  const int err = snd_pcm_open_lconf(&pcm_, name.c_str(), SND_PCM_STREAM_PLAYBACK, mode_, lconf_);
  --g_opening;
  if (err < 0) {
    pcm_ = nullptr;
    // A slave given in place has a generated name without a colon, so this finds no card and the
    // general message below is used.
    const std::string card = missing_card(name);
    if (!card.empty()) {
      error = "there is no sound card " + card + " ('aplay -l' lists the cards): cannot open '" +
              name + "'";
      return -ENODEV;
    }
    error = "cannot open the slave PCM " +
            (def && def->node ? std::string("given in the definition") : "'" + name + "'") + ": " +
            alsa_error(err);
    return err;
  }
  open_def_ = def;
  open_rate_ = rate;
  name_ = def && def->node ? std::string("(the slave definition)") : name;
  return 0;
}

int SlavePcm::setup(unsigned rate, snd_pcm_uframes_t period, snd_pcm_uframes_t buffer,
                    std::string &error) {
  buffer_ = 0;  // not set up until the end
  snd_pcm_hw_params_t *hw;
  snd_pcm_hw_params_alloca(&hw);
  int err = snd_pcm_hw_params_any(pcm_, hw);
  // Reads `err` by reference at the time of the call: a negative value adds ALSA's text and is
  // returned, anything else becomes -EINVAL.
  auto fail = [&](const std::string &what) {
    error = "the slave PCM " + name_ + " " + what + (err < 0 ? ": " + alsa_error(err) : "");
    return err < 0 ? err : -EINVAL;
  };
  if (err < 0) return fail("offers no configuration");
  mmap_ = false;
  // Plain read/write access is preferred. `mmap_` records which one was accepted, because write()
  // must use the matching call.
  if ((err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
    mmap_ = true;
    if ((err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_MMAP_INTERLEAVED)) < 0)
      return fail("takes no interleaved samples");
  }
  // The samples carry encoded bursts, which rate conversion would destroy, so the rate must be the
  // slave's own.
  snd_pcm_hw_params_set_rate_resample(pcm_, hw, 0);
  if ((err = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(pcm_, hw, 2)) < 0 ||
      (err = snd_pcm_hw_params_set_rate(pcm_, hw, rate, 0)) < 0)
    return fail("refuses 16-bit stereo at " + std::to_string(rate) + " Hz");
  snd_pcm_uframes_t p = period;
  int dir = 0;
  if ((err = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &p, &dir)) < 0)
    return fail("refuses a period of " + std::to_string(period) + " frames");
  // The minimum goes in before the wish for more, so the "near" search cannot settle below
  // `buffer`. With bursts of 1536 frames, a `buffer` of 6144 asks for 9216 and accepts what is
  // closest from 6144 up.
  snd_pcm_uframes_t at_least = buffer;
  if ((err = snd_pcm_hw_params_set_buffer_size_min(pcm_, hw, &at_least)) < 0)
    return fail("cannot hold a buffer of " + std::to_string(buffer) + " frames");
  snd_pcm_uframes_t b = buffer + 2 * ac3host::kBurstFrames;
  if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &b)) < 0)
    return fail("cannot hold a buffer of " + std::to_string(buffer) + " frames");
  if ((err = snd_pcm_hw_params(pcm_, hw)) < 0)
    return fail("refuses 16-bit stereo at " + std::to_string(rate) + " Hz");
  snd_pcm_uframes_t got = 0;
  snd_pcm_hw_params_get_buffer_size(hw, &got);
  can_pause_ = snd_pcm_hw_params_can_pause(hw);
  if (got < buffer) {
    // The calls before this succeeded, so there is no ALSA error to report; clearing `err` makes
    // fail() return -EINVAL.
    err = 0;
    return fail("holds only " + std::to_string(got) + " frames, fewer than " +
                std::to_string(buffer));
  }

  snd_pcm_uframes_t boundary = 0;
  // The stop threshold is the buffer size actually obtained, so the slave stops when the whole
  // buffer is free. `avail_min` likewise takes the period obtained, not the one requested.
  if ((err = snd_pcm_sw_params_current(pcm_, sw_)) < 0 ||
      (err = snd_pcm_sw_params_get_boundary(sw_, &boundary)) < 0 ||
      (err = snd_pcm_sw_params_set_start_threshold(pcm_, sw_, boundary)) < 0 ||
      (err = snd_pcm_sw_params_set_stop_threshold(pcm_, sw_, got)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(pcm_, sw_, p)) < 0)
    return fail("refuses its software parameters");
  // Silence behind the data, so that a stream that runs dry plays zeros.
  snd_pcm_sw_params_set_silence_threshold(pcm_, sw_, 0);
  snd_pcm_sw_params_set_silence_size(pcm_, sw_, boundary);
  if ((err = snd_pcm_sw_params(pcm_, sw_)) < 0) return fail("refuses its software parameters");
  buffer_ = got;
  avail_min_ = p;
  written_ = 0;
  return 0;
}

int SlavePcm::hw_free() {
  written_ = 0;
  buffer_ = 0;
  return pcm_ ? snd_pcm_hw_free(pcm_) : 0;
}

snd_pcm_sframes_t SlavePcm::queued() {
  const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
  if (avail < 0) return avail;
  const snd_pcm_uframes_t free = static_cast<snd_pcm_uframes_t>(avail);
  // With a buffer of 9216 and 6144 free, 3072 frames are queued. The comparison keeps the unsigned
  // subtraction from wrapping when more than the buffer is free, and the cap by `written_` keeps
  // the result at 0 after a prepare, before any write.
  const uint64_t q = free >= buffer_ ? 0 : buffer_ - free;
  return static_cast<snd_pcm_sframes_t>(q < written_ ? q : written_);
}

snd_pcm_sframes_t SlavePcm::delay() {
  // queued() comes first because its error is passed on, whereas a failing snd_pcm_delay() merely
  // falls back to the queued count.
  const snd_pcm_sframes_t q = queued();
  if (q < 0) return q;
  // Some PCMs (null among them) report no delay before they start.
  snd_pcm_sframes_t d = 0;
  if (snd_pcm_delay(pcm_, &d) < 0) d = 0;
  return d > q ? d : q;
}

snd_pcm_sframes_t SlavePcm::write(const uint8_t *data, snd_pcm_uframes_t frames) {
  const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
  if (avail < 0) return avail;
  // All or nothing: with 1000 frames free, a burst of 1536 is not begun and the caller tries again
  // later.
  if (static_cast<snd_pcm_uframes_t>(avail) < frames) return 0;
  const snd_pcm_sframes_t n =
      mmap_ ? snd_pcm_mmap_writei(pcm_, data, frames) : snd_pcm_writei(pcm_, data, frames);
  if (n == -EAGAIN) return 0;
  if (n > 0) written_ += static_cast<uint64_t>(n);
  return n;
}

// How much room ends the wait is the threshold last set by setup() or set_avail_min().
int SlavePcm::wait(int ms) { return snd_pcm_wait(pcm_, ms); }

int SlavePcm::start() { return snd_pcm_start(pcm_); }

int SlavePcm::drop() { return snd_pcm_drop(pcm_); }

int SlavePcm::prepare() {
  // The count must restart with the stream, since queued() uses it as its upper limit.
  written_ = 0;
  return snd_pcm_prepare(pcm_);
}

int SlavePcm::pause(bool enable) { return snd_pcm_pause(pcm_, enable ? 1 : 0); }

int SlavePcm::drain() {
  // In non-blocking mode snd_pcm_drain() would return before the data has played. The mode is
  // restored even when the drain fails, as the other calls expect it.
  snd_pcm_nonblock(pcm_, 0);
  const int err = snd_pcm_drain(pcm_);
  snd_pcm_nonblock(pcm_, 1);
  return err;
}

int SlavePcm::set_avail_min(snd_pcm_uframes_t frames) {
  if (frames == avail_min_) return 0;
  // `sw_` still holds the thresholds from setup(), so applying it again changes only this value.
  // `avail_min_` follows only on success, so a failed change is attempted again on the next call.
  int err = snd_pcm_sw_params_set_avail_min(pcm_, sw_, frames);
  if (err >= 0) err = snd_pcm_sw_params(pcm_, sw_);
  if (err >= 0) avail_min_ = frames;
  return err;
}

}  // namespace ac3alsa
