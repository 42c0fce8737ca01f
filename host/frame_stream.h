// SPDX-License-Identifier: BSD-2-Clause
// From a stream of PCM to a stream of sync frames: what every host of the
// encoder (ac3enc, the ALSA plugin, the GStreamer element) does around the
// library.
//
// The host pushes interleaved 16-bit PCM in chunks of any size and in its own
// channel order; the stream reorders it into A/52 order, assembles frames of
// 1536 samples per channel and encodes each. A frame the encoder cannot fit
// into the bit rate is replaced by a frame of silence, so the stream keeps
// its timing. At the end of the input, finish() encodes the last partial
// frame zero-padded and, where that padding does not cover the 256 samples
// by which a decoder's output lags, one more frame of silence that brings out
// the last samples.
//
// Everything is allocated at open; pushing and finishing allocate nothing.
//
//   auto s = ac3host::FrameStream::open(config, &error);
//   while (count > 0) {
//     size_t took = s->push(pcm, count);
//     pcm += took * channels, count -= took;
//     if (auto f = s->take()) write(f->bytes);
//   }
//   while (s->finish())
//     if (auto f = s->take()) write(f->bytes);
#ifndef AC3HOST_FRAME_STREAM_H
#define AC3HOST_FRAME_STREAM_H

#include <ac3krn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ac3host {

// Samples by which a decoder's output lags the encoder's input (the
// transform's overlap).
inline constexpr unsigned kTransformDelay = 256;
inline constexpr size_t kFrameSamples = AC3_KRN_SAMPLES_PER_FRAME;

struct StreamConfig {
  uint32_t sample_rate = 48000;
  int kbps = 0;
  unsigned channels = 2;
  // Encoder channel i (A/52 order: L C R Ls Rs LFE as the channel count has
  // them) takes input channel source[i]. The default is the identity.
  std::array<uint8_t, 6> source = {0, 1, 2, 3, 4, 5};
};

enum class OpenError {
  kNone,
  kRefused,    // the library refuses the rate, bit rate or channel count
  kNoFit,      // not even a frame of silence fits the bit rate
  kBadSource,  // a source index is not an input channel
  kNoMemory,
};

// A message for an OpenError, naming the parameters.
std::string describe(OpenError error, const StreamConfig &config);

struct EncodedFrame {
  std::span<const uint8_t> bytes;  // valid until the next push() or finish()
  bool silenced = false;           // the encoder could not fit it: silence instead
  uint64_t index = 0;              // 0 for the first frame of the stream
  uint64_t first_sample() const { return index * kFrameSamples; }
};

class FrameStream {
 public:
  static std::optional<FrameStream> open(const StreamConfig &config, OpenError *error = nullptr);

  FrameStream(FrameStream &&other) noexcept;
  FrameStream &operator=(FrameStream &&other) noexcept;
  FrameStream(const FrameStream &) = delete;
  FrameStream &operator=(const FrameStream &) = delete;
  ~FrameStream();

  const StreamConfig &config() const { return config_; }
  unsigned channels() const { return config_.channels; }

  // Takes up to `count` sample frames of interleaved PCM (config().channels
  // samples each, in input order). Stops where a frame completes and encodes
  // it; while that frame has not been taken, takes nothing. Returns the sample
  // frames taken.
  size_t push(const int16_t *pcm, size_t count);

  // End of input: encodes the next closing frame that is due (see above) and
  // returns true, or returns false when none is left. Take each frame before
  // calling again. Pushing after finish() starts a new stream of samples, as
  // if after a gap; the encoder's history goes on.
  bool finish();

  // The frame that push() or finish() completed, once; nothing while none
  // waits.
  std::optional<EncodedFrame> take();

  // Starts the stream over, as a host does after a seek or a flush, so that
  // what follows encodes as if the stream began there: drops the samples of
  // the frame being assembled and a frame that waits, ends a closing, counts
  // frames, silenced frames and samples from 0 again, and gives the encoder
  // a fresh history. The stream keeps its buffers and its frame of silence;
  // only the library's handle is opened anew (the library has no other way
  // to forget its history). Returns false, with the stream unchanged, when
  // that handle cannot be had (out of memory).
  bool restart();

  // Sample frames held for the frame being assembled.
  size_t pending() const { return fill_; }
  // Whether a completed frame waits to be taken.
  bool frame_waiting() const { return waiting_; }

  uint64_t frames() const { return frames_; }      // frames encoded
  uint64_t silenced() const { return silenced_; }  // of which replaced by silence
  uint64_t samples() const { return samples_; }    // input sample frames taken
  // Indices of the first silenced frames (up to kSilencedKept of them).
  static constexpr size_t kSilencedKept = 8;
  std::span<const uint64_t> first_silenced() const {
    return {first_silenced_.data(), std::min<size_t>(silenced_, kSilencedKept)};
  }
  // The frame of silence that stands in for a frame that does not fit.
  std::span<const uint8_t> silence_frame() const { return silence_; }

 private:
  FrameStream() = default;
  void encode_pending();

  StreamConfig config_;
  ac3_krn_handle *handle_ = nullptr;
  std::vector<int16_t> pcm_;    // one frame in encoder order
  std::vector<uint8_t> frame_;  // AC3_KRN_MAX_FRAME_BYTES
  std::vector<uint8_t> silence_;
  std::span<const uint8_t> out_;
  size_t fill_ = 0;
  bool waiting_ = false;
  bool out_silenced_ = false;
  // Closing: 0 while input goes on, then the closing frames still to check.
  int closing_ = 0;
  uint64_t frames_ = 0;
  uint64_t silenced_ = 0;
  uint64_t samples_ = 0;
  uint64_t stream_samples_ = 0;  // samples since the stream (re)started
  uint64_t stream_frames_ = 0;   // frames since the stream (re)started
  std::array<uint64_t, kSilencedKept> first_silenced_{};
};

}  // namespace ac3host

#endif
