// SPDX-License-Identifier: BSD-2-Clause
// The input side of ac3enc: a reader (any container), then, where needed,
// the fold-down of 7.1 and 6.1 layouts to 3/2+LFE and the resampling to an
// AC-3 rate, then the rounding to 16 bits with its clip count. The encode
// loop reads 16-bit sample frames from it and nothing else.
//
// Input at an AC-3 rate in a layout the encoder takes goes straight from its
// container's samples to 16 bits, exactly as without the pipeline. Folding
// and resampling work in double precision from the source's own precision;
// the rounding to 16 bits comes last.
#ifndef AC3ENC_INPUT_PIPELINE_H
#define AC3ENC_INPUT_PIPELINE_H

#include "channel_map.h"
#include "sample_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ac3enc {

class Resampler;

struct InputOptions {
  std::optional<uint32_t> rate;  // --rate: the AC-3 rate to encode at
  bool ignore_length = false;    // WAV: read to the end whatever the size says
  // Raw signed 16-bit little-endian input at this rate and channel count
  // instead of a container.
  bool raw = false;
  uint32_t raw_rate = 0;
  unsigned raw_channels = 0;
};

class InputPipeline {
 public:
  // Opens whatever src holds (recognised by its content, or raw) and the
  // pipeline behind it. Throws InputError or LayoutError.
  static InputPipeline open(ByteSource &src, const InputOptions &options);

  // Works out the channel map (throws LayoutError) and the rate to encode
  // at (throws InputError for a rate outside 8000 to 384000 Hz).
  InputPipeline(std::unique_ptr<SampleReader> reader, const InputOptions &options);
  ~InputPipeline();
  InputPipeline(InputPipeline &&) noexcept;
  InputPipeline &operator=(InputPipeline &&) noexcept;

  const SampleReader &reader() const { return *reader_; }
  // The channels read() gives and where the encoder takes each from: the
  // file's channels in the file's order, or the folded-down channels in the
  // encoder's order (map().source is then the identity).
  const ChannelMap &map() const { return map_; }
  unsigned channels() const { return map_.channels; }
  // The sample rate of what read() gives: an AC-3 rate.
  uint32_t rate() const { return rate_; }
  bool resampled() const { return rate_ != reader_->format().sample_rate; }
  // Sample frames read() should give, when the input's length is known.
  std::optional<uint64_t> expected_frames() const;

  // Reads up to max_frames 16-bit sample frames; fewer means the input has
  // ended. Throws InputError.
  size_t read(int16_t *out, size_t max_frames);

  // Samples clipped in the conversion to 16 bits so far.
  uint64_t clipped() const { return clipped_; }

  // The input and what is done to it, for -v: e.g. "FLAC, 96000 Hz, 8
  // channels of 24-bit FLAC, layout 7.1 (...) folded down to 3/2+LFE,
  // resampled to 48000 Hz".
  std::string describe() const;
  // What is done to the input, for the summary: e.g. "resampled 96000 ->
  // 48000 Hz, 7.1 folded down to 3/2+LFE"; "" when nothing is.
  std::string processing() const;

 private:
  void fill(size_t frames);

  std::unique_ptr<SampleReader> reader_;
  ChannelMap map_;
  uint32_t rate_ = 0;
  std::unique_ptr<Resampler> resampler_;
  std::vector<unsigned char> bytes_;  // one block as the reader gives it
  std::vector<double> wide_;          // the block as doubles, file channels
  std::vector<double> folded_;        // the block folded down
  std::vector<double> ready_;         // processed, at rate(), not yet read
  size_t ready_at_ = 0;               // samples of ready_ already read
  bool ended_ = false;
  uint64_t clipped_ = 0;
};

}  // namespace ac3enc

#endif
