// SPDX-License-Identifier: BSD-2-Clause
// PCM input: RIFF/WAVE (also WAVE_FORMAT_EXTENSIBLE, RF64 and BW64) and raw
// signed 16-bit little-endian. The reader walks the header up to the data
// chunk and then streams the samples, so input of any length works, from a
// file or a pipe.
//
// Accepted WAV features: integer PCM of 8, 16, 24 or 32 bits; IEEE float of
// 32 or 64 bits; the extensible format with its channel mask; a ds64 chunk
// giving 64-bit sizes; a data size of 0 or 0xFFFFFFFF meaning "until the end"
// (a recording that was streamed), and so does 0x7FFFF000, which sox writes
// for a WAV it streams, when it runs past the end of the input; chunks of
// odd size followed by their pad byte; unknown chunks, which are skipped.
// Only what comes up to the data chunk is looked at.
#ifndef AC3ENC_WAV_READER_H
#define AC3ENC_WAV_READER_H

#include "byte_source.h"
#include "sample_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ac3enc {

struct WavHeader {
  PcmFormat format;
  std::string container;               // "RIFF", "RF64" or "BW64"
  std::optional<uint64_t> data_bytes;  // absent: the data runs to the end
  uint64_t data_offset = 0;            // where the samples start
};

// Parses a WAV header from src and leaves src at the first sample byte.
// Throws InputError saying what is wrong.
WavHeader parse_wav_header(ByteSource &src);

struct WavOptions {
  // Read the data until the input ends, whatever the header says its size
  // is (--ignore-length).
  bool ignore_length = false;
};

// Streams sample frames out of a source positioned at the first sample.
class PcmReader final : public SampleReader {
 public:
  // WAV input: parses the header.
  static PcmReader open_wav(ByteSource &src, const WavOptions &options = {});
  // Raw signed 16-bit little-endian input, interleaved, until the end.
  static PcmReader open_raw(ByteSource &src, uint32_t sample_rate, unsigned channels);

  // Sample frames the input should hold: from the header, or for data that
  // runs to the end, from the size of the file when that is known.
  std::optional<uint64_t> expected_frames() const override;

  size_t read(unsigned char *out, size_t max_frames) override;

  // The data chunk ended before its stated size on an input whose size is
  // known: how much is missing.
  std::string shortfall() const override;

  // Bytes of sample data the header promised that the input did not have
  // (an interrupted recording); known once read() has returned short. An
  // input that cannot seek (a pipe) and ends early counts as streamed: 0.
  uint64_t missing_bytes() const { return missing_; }
  // Sample data bytes consumed so far.
  uint64_t data_bytes_read() const { return consumed_; }
  // The data size the reader goes by (absent: until the end).
  std::optional<uint64_t> declared_data_bytes() const { return declared_; }

 private:
  PcmReader(ByteSource &src, PcmFormat format, std::string container,
            std::optional<uint64_t> declared);

  ByteSource *src_;
  std::optional<uint64_t> declared_;
  std::optional<uint64_t> remaining_;    // declared bytes not yet read
  std::optional<uint64_t> source_left_;  // bytes left in the source at the data start
  uint64_t consumed_ = 0;
  uint64_t missing_ = 0;
  bool ended_ = false;
};

}  // namespace ac3enc

#endif
