// SPDX-License-Identifier: BSD-2-Clause
// The C interface of the WebAssembly module (web/src/index.js drives it):
// one host FrameStream per encoder, as ac3enc uses it, with an input area
// the JavaScript side fills with samples and an output area it reads the
// completed frames from. The checks at open and their messages are those of
// ac3enc.
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "frame_stream.h"
#include "stream_params.h"

namespace {

using ac3host::kFrameSamples;

#define AC3W_EXPORT(name) __attribute__((export_name(#name)))

// Sample frames one ac3w_push takes at most; it completes at most one frame
// more than whole frames fit, since a frame may be partly filled already.
constexpr size_t kInputFrames = 4 * kFrameSamples;
constexpr size_t kMaxFrames = kInputFrames / kFrameSamples + 1;

struct Encoder {
  explicit Encoder(ac3host::FrameStream s)
      : stream(std::move(s)),
        input(kInputFrames * stream.channels()),
        output(kMaxFrames * AC3_KRN_MAX_FRAME_BYTES) {}
  ac3host::FrameStream stream;
  std::vector<int16_t> input;
  std::vector<uint8_t> output;
  std::array<uint32_t, kMaxFrames> sizes{};
  uint32_t count = 0;  // frames in output
  size_t used = 0;     // bytes of output they take

  void take() {
    std::optional<ac3host::EncodedFrame> f = stream.take();
    if (!f) return;
    std::copy(f->bytes.begin(), f->bytes.end(), output.begin() + static_cast<ptrdiff_t>(used));
    sizes[count++] = static_cast<uint32_t>(f->bytes.size());
    used += f->bytes.size();
  }
};

std::string last_error;

std::string n(long v) { return std::to_string(v); }

}  // namespace

extern "C" {

// WebAssembly without its exception proposal cannot unwind: the host code's
// throws (of a container's length error, which its sizes never reach) trap.
// The library's own allocation failures come back as null pointers.
void *__cxa_allocate_exception(size_t) { __builtin_trap(); }
void __cxa_throw(void *, void *, void (*)(void *)) { __builtin_trap(); }

// A new encoder, or null with ac3w_error() saying why.
AC3W_EXPORT(ac3w_open) Encoder *ac3w_open(int32_t rate, int32_t kbps, int32_t channels) {
  last_error.clear();
  if (rate <= 0 || !ac3host::rate_supported(static_cast<uint32_t>(rate))) {
    last_error =
        n(rate) + " Hz is not an AC-3 sample rate (" + ac3host::supported_rates_text() + ")";
    return nullptr;
  }
  const std::vector<int> valid = ac3host::bit_rates_for(static_cast<uint32_t>(rate));
  if (std::find(valid.begin(), valid.end(), kbps) == valid.end()) {
    last_error = n(kbps) + " kbit/s is not a bit rate for " + n(rate) +
                 " Hz (valid: " + ac3host::bit_rates_text(static_cast<uint32_t>(rate)) + ")";
    return nullptr;
  }
  ac3host::StreamConfig config;
  config.sample_rate = static_cast<uint32_t>(rate);
  config.kbps = kbps;
  config.channels = static_cast<unsigned>(std::max(channels, 0));
  ac3host::OpenError why;
  std::optional<ac3host::FrameStream> stream = ac3host::FrameStream::open(config, &why);
  if (!stream) {
    last_error = ac3host::describe(why, config);
    return nullptr;
  }
  Encoder *e = new (std::nothrow) Encoder(std::move(*stream));
  if (!e) last_error = "out of memory";
  return e;
}

AC3W_EXPORT(ac3w_error) const char *ac3w_error() { return last_error.c_str(); }

AC3W_EXPORT(ac3w_default_bit_rate) int32_t ac3w_default_bit_rate(int32_t rate, int32_t channels) {
  return ac3host::default_bit_rate(static_cast<uint32_t>(rate),
                                   static_cast<unsigned>(std::clamp(channels, 1, 6)));
}

AC3W_EXPORT(ac3w_input) int16_t *ac3w_input(Encoder *e) { return e->input.data(); }
AC3W_EXPORT(ac3w_input_frames) uint32_t ac3w_input_frames() { return kInputFrames; }
AC3W_EXPORT(ac3w_output) const uint8_t *ac3w_output(Encoder *e) { return e->output.data(); }
AC3W_EXPORT(ac3w_sizes) const uint32_t *ac3w_sizes(Encoder *e) { return e->sizes.data(); }

// Encodes `count` (at most ac3w_input_frames()) sample frames from the input
// area; returns the frames completed, which ac3w_output and ac3w_sizes hold.
AC3W_EXPORT(ac3w_push) uint32_t ac3w_push(Encoder *e, uint32_t count) {
  e->count = 0;
  e->used = 0;
  const int16_t *pcm = e->input.data();
  size_t left = std::min<size_t>(count, kInputFrames);
  while (left > 0) {
    const size_t took = e->stream.push(pcm, left);
    pcm += took * e->stream.channels();
    left -= took;
    e->take();
  }
  return e->count;
}

// End of input: the closing frames, as ac3w_push gives frames.
AC3W_EXPORT(ac3w_finish) uint32_t ac3w_finish(Encoder *e) {
  e->count = 0;
  e->used = 0;
  while (e->stream.finish()) e->take();
  return e->count;
}

// Frames encoded, and of those replaced by silence; as doubles, which are
// exact far beyond any stream's length.
AC3W_EXPORT(ac3w_frames) double ac3w_frames(Encoder *e) {
  return static_cast<double>(e->stream.frames());
}
AC3W_EXPORT(ac3w_silenced) double ac3w_silenced(Encoder *e) {
  return static_cast<double>(e->stream.silenced());
}

AC3W_EXPORT(ac3w_close) void ac3w_close(Encoder *e) { delete e; }
}
