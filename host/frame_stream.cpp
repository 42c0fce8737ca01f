// SPDX-License-Identifier: BSD-2-Clause
#include "frame_stream.h"

#include <algorithm>
#include <new>
#include <utility>

#include "safe_bit_rates.h"
#include "stream_params.h"

namespace ac3host {

// Turns PCM chunks of varying size into encoded frames, handed out one at a time. push() and
// finish() both complete a frame through encode_pending(), which sets waiting_; until take() or
// restart() clears it, push() accepts nothing and finish() returns true without moving on. frames_
// and samples_ run on across finish(), while stream_frames_ and stream_samples_ begin again with
// each run of input and serve to work out the closing padding. A frame that fails to encode is
// replaced by silence_, prepared in open().
std::string describe(OpenError error, const StreamConfig &c) {
  const std::string channels =
      std::to_string(c.channels) + (c.channels == 1 ? " channel" : " channels");
  const std::string what =
      std::to_string(c.sample_rate) + " Hz, " + std::to_string(c.kbps) + " kbit/s, " + channels;
  switch (error) {
    case OpenError::kNone:
      return "no error";
    case OpenError::kRefused:
      return "the encoder refused " + what;
    case OpenError::kNoFit: {
      const std::optional<int> lowest = lowest_working_bit_rate(c.sample_rate, c.channels);
      // The advice reads "for 2 channels at 48000 Hz, 80 kbit/s or more ..."; the cut after " Hz,
      // " leaves "80 kbit/s or more ...", since this message has already named channels and rate.
      const std::string advice = safe_bit_rate_advice(c.sample_rate, c.channels);
      return channels + (c.channels == 1 ? " does" : " do") + " not fit " + std::to_string(c.kbps) +
             " kbit/s, not even silence; the lowest bit rate for " + channels + " at " +
             std::to_string(c.sample_rate) + " Hz is " +
             (lowest ? std::to_string(*lowest) + " kbit/s" : "none") +
             (advice.empty() ? "" : ", but " + advice.substr(advice.find(" Hz, ") + 5));
    }
    case OpenError::kBadSource:
      return "a channel map names an input channel beyond the " + std::to_string(c.channels) +
             " there are";
    case OpenError::kNoMemory:
      return "out of memory";
  }
  return "unknown error";
}

std::optional<FrameStream> FrameStream::open(const StreamConfig &config, OpenError *error) {
  OpenError dummy;
  OpenError &e = error ? *error : dummy;
  e = OpenError::kNone;
  if (config.channels < 1 || config.channels > 6) {
    e = OpenError::kRefused;
    return std::nullopt;
  }
  // The count is known to be at most 6 here, so source[i] stays inside the array. push() relies on
  // this check to read only within one input sample frame.
  for (unsigned i = 0; i < config.channels; ++i) {
    if (config.source[i] >= config.channels) {
      e = OpenError::kBadSource;
      return std::nullopt;
    }
  }
  try {
    FrameStream s;
    s.config_ = config;
    s.handle_ = ac3_Krn_init_encoder(static_cast<int32_t>(config.sample_rate), config.kbps,
                                     static_cast<int32_t>(config.channels));
    // On this and the later early returns, the destructor of s stops whatever encoder was opened.
    if (!s.handle_) {
      e = OpenError::kRefused;
      return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> silence =
        encode_silence_frame(config.sample_rate, config.kbps, config.channels);
    if (!silence) {
      e = OpenError::kNoFit;
      return std::nullopt;
    }
    s.silence_ = std::move(*silence);
    s.pcm_.assign(kFrameSamples * config.channels, 0);
    s.frame_.assign(AC3_KRN_MAX_FRAME_BYTES, 0);
    return std::optional<FrameStream>(std::move(s));
  } catch (const std::bad_alloc &) {
    e = OpenError::kNoMemory;
    return std::nullopt;
  }
}

// The member initialisers run first, so handle_ is null when the assignment passes it to
// ac3_Krn_stop_encoder().
FrameStream::FrameStream(FrameStream &&o) noexcept { *this = std::move(o); }

FrameStream &FrameStream::operator=(FrameStream &&o) noexcept {
  if (this != &o) {
    ac3_Krn_stop_encoder(&handle_);
    config_ = o.config_;
    handle_ = std::exchange(o.handle_, nullptr);
    pcm_ = std::move(o.pcm_);
    // out_ may point into the moved buffers; their storage moves along.
    const bool out_is_silence = o.out_.data() == o.silence_.data();
    frame_ = std::move(o.frame_);
    silence_ = std::move(o.silence_);
    // Pointing at this object's own buffer keeps a frame that still waits readable through take()
    // after the move.
    out_ = {out_is_silence ? silence_.data() : frame_.data(), o.out_.size()};
    fill_ = o.fill_;
    waiting_ = std::exchange(o.waiting_, false);
    out_silenced_ = o.out_silenced_;
    closing_ = o.closing_;
    frames_ = o.frames_;
    silenced_ = o.silenced_;
    samples_ = o.samples_;
    stream_samples_ = o.stream_samples_;
    stream_frames_ = o.stream_frames_;
    first_silenced_ = o.first_silenced_;
  }
  return *this;
}

FrameStream::~FrameStream() { ac3_Krn_stop_encoder(&handle_); }

size_t FrameStream::push(const int16_t *pcm, size_t count) {
  if (waiting_ || count == 0) return 0;
  // No samples are pending at this point: finish() encodes a partial frame before it leaves
  // closing_ nonzero, and encode_pending() clears fill_.
  if (closing_ != 0) {
    // Input after finish(): a new run of samples.
    closing_ = 0;
    stream_samples_ = 0;
    stream_frames_ = 0;
  }
  const unsigned ch = config_.channels;
  // Never crosses a frame boundary: with 1500 samples held and 100 offered, 36 are taken and the
  // caller pushes the other 64 after take().
  const size_t take = std::min(count, kFrameSamples - fill_);
  int16_t *out = pcm_.data() + fill_ * ch;
  // Input already in encoder order (the usual case) is copied whole.
  bool reorder = false;
  for (unsigned i = 0; i < ch; ++i) reorder |= config_.source[i] != i;
  if (!reorder)
    std::copy_n(pcm, take * ch, out);
  else
    for (size_t f = 0; f < take; ++f, pcm += ch, out += ch)
      for (unsigned i = 0; i < ch; ++i) out[i] = pcm[config_.source[i]];
  fill_ += take;
  samples_ += take;
  stream_samples_ += take;
  if (fill_ == kFrameSamples) encode_pending();
  return take;
}

bool FrameStream::finish() {
  if (waiting_) return true;
  if (closing_ == 0) {
    closing_ = 1;
    if (fill_ > 0) {
      // pcm_ still holds samples of the previous frame beyond fill_, so the tail must be cleared
      // before encoding.
      std::fill(pcm_.begin() + static_cast<ptrdiff_t>(fill_ * config_.channels), pcm_.end(), 0);
      encode_pending();
      return true;
    }
  }
  // Reached in the same call when the input ended on a frame boundary, otherwise in the call after
  // the padded frame was taken.
  if (closing_ == 1) {
    closing_ = 2;
    // 1500 samples in one frame leave 36 of padding, less than 256, so a frame of silence follows;
    // 1000 samples leave 536 and need none. An exact 1536 leaves 0 and also gets the extra frame.
    const uint64_t padding = stream_frames_ * kFrameSamples - stream_samples_;
    if (stream_samples_ > 0 && padding < kTransformDelay) {
      std::fill(pcm_.begin(), pcm_.end(), 0);
      encode_pending();
      return true;
    }
  }
  // Back to the input state, so another finish() without new samples finds nothing due and returns
  // false again.
  closing_ = 0;
  stream_samples_ = 0;
  stream_frames_ = 0;
  return false;
}

std::optional<EncodedFrame> FrameStream::take() {
  if (!waiting_) return std::nullopt;
  waiting_ = false;
  // encode_pending() has already counted this frame, hence the minus one for a zero-based index.
  return EncodedFrame{out_, out_silenced_, frames_ - 1};
}

bool FrameStream::restart() {
  // The new encoder is opened before the old one is stopped, so a failure leaves the running
  // stream intact.
  ac3_krn_handle *fresh =
      ac3_Krn_init_encoder(static_cast<int32_t>(config_.sample_rate), config_.kbps,
                           static_cast<int32_t>(config_.channels));
  if (!fresh) return false;
  ac3_Krn_stop_encoder(&handle_);
  handle_ = fresh;
  fill_ = 0;
  waiting_ = false;
  out_silenced_ = false;
  closing_ = 0;
  frames_ = silenced_ = samples_ = 0;
  stream_samples_ = stream_frames_ = 0;
  first_silenced_ = {};
  return true;
}

void FrameStream::encode_pending() {
  const int32_t n = ac3_Krn_encode_frame(handle_, frame_.data(),
                                         static_cast<int32_t>(frame_.size()), pcm_.data());
  if (n > 0) {
    out_ = {frame_.data(), static_cast<size_t>(n)};
    out_silenced_ = false;
  } else {
    // The frame did not fit: keep the stream's timing with silence.
    out_ = silence_;
    out_silenced_ = true;
    // frames_ is not yet incremented, so it is the index of this very frame. Past kSilencedKept
    // entries only the count goes on.
    if (silenced_ < kSilencedKept) first_silenced_[silenced_] = frames_;
    ++silenced_;
  }
  ++frames_;
  ++stream_frames_;
  fill_ = 0;
  waiting_ = true;
}

}  // namespace ac3host
