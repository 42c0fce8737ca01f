// SPDX-License-Identifier: BSD-2-Clause
// The interface every input reader offers: the format of the audio, its
// expected length, and its samples as little-endian PCM of one of the
// formats pcm_convert.h converts. A reader streams: it holds no more than
// the block being read, so inputs of any length and pipes work.
//
// Readers: the WAV/RF64/raw reader of wav_reader.h, FLAC (flac_reader.h) and
// AIFF, AIFF-C, W64 and CAF (sndfile_reader.h); input_format.h picks one by
// the first bytes of the input.
#ifndef AC3ENC_SAMPLE_READER_H
#define AC3ENC_SAMPLE_READER_H

#include "byte_source.h"
#include "pcm_convert.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ac3enc {

struct PcmFormat {
  uint32_t sample_rate = 0;
  unsigned channels = 0;
  unsigned bits = 16;  // container bits per sample: 8, 16, 24, 32 (Int) or 32, 64 (Float)
  SampleType type = SampleType::Int;
  // The speakers as a WAV channel mask, the channels in the order of its
  // bits (only from the extensible format or the FLAC channel-mask tag,
  // when not 0).
  std::optional<uint32_t> channel_mask;
  // Or one WAV speaker bit per channel, in the file's order (a CAF channel
  // layout); when not empty it is used instead of the mask. Neither: the
  // usual layout for the channel count.
  std::vector<uint32_t> speakers;
  unsigned block_align = 0;  // bytes per sample frame as read() delivers them
};

class SampleReader {
 public:
  virtual ~SampleReader() = default;

  const PcmFormat &format() const { return format_; }
  // The container: "RIFF", "RF64", "BW64", "raw", "FLAC", "AIFF", "AIFF-C",
  // "W64" or "CAF".
  const std::string &container() const { return container_; }
  // How the samples are stored, for -v: e.g. "16-bit integer", "32-bit
  // float", "24-bit FLAC", "ALAC 16-bit".
  virtual std::string encoding() const {
    return std::to_string(format_.bits) +
           (format_.type == SampleType::Float ? "-bit float" : "-bit integer");
  }

  // Sample frames the input should hold, when the header or the size of
  // the input says.
  virtual std::optional<uint64_t> expected_frames() const = 0;

  // Reads up to max_frames sample frames into out (room for max_frames *
  // format().block_align bytes), interleaved in the file's channel order.
  // Fewer than max_frames means the input has ended; a trailing incomplete
  // sample frame is completed with silence. Throws InputError.
  virtual size_t read(unsigned char *out, size_t max_frames) = 0;

  // Once read() has returned short: why the input ended before its header
  // said it would (a truncated or damaged file), or "" when it did not.
  virtual std::string shortfall() const { return {}; }

 protected:
  PcmFormat format_;
  std::string container_;
};

}  // namespace ac3enc

#endif
