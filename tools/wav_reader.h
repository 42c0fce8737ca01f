// PCM input: RIFF/WAVE (also WAVE_FORMAT_EXTENSIBLE, RF64 and BW64) and raw
// signed 16-bit little-endian. The reader walks the header up to the data
// chunk and then streams the samples, so input of any length works, from a
// file or a pipe.
//
// Accepted WAV features: integer PCM of 8, 16, 24 or 32 bits; IEEE float of
// 32 or 64 bits; the extensible format with its channel mask; a ds64 chunk
// giving 64-bit sizes; a data size of 0 or 0xFFFFFFFF meaning "until the end"
// (a recording that was streamed); chunks of odd size followed by their pad
// byte; unknown chunks, which are skipped. Only what comes up to the data
// chunk is looked at.
#ifndef AC3ENC_WAV_READER_H
#define AC3ENC_WAV_READER_H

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
  unsigned bits = 16;  // container bits per sample
  SampleType type = SampleType::Int;
  std::optional<uint32_t> channel_mask;  // only from the extensible format, when not 0
  unsigned block_align = 0;              // bytes per sample frame
};

struct WavHeader {
  PcmFormat format;
  std::string container;               // "RIFF", "RF64" or "BW64"
  std::optional<uint64_t> data_bytes;  // absent: the data runs to the end
  uint64_t data_offset = 0;            // where the samples start
};

// Parses a WAV header from src and leaves src at the first sample byte.
// Throws InputError saying what is wrong.
WavHeader parse_wav_header(ByteSource &src);

// Streams sample frames out of a source positioned at the first sample.
class PcmReader {
 public:
  // WAV input: parses the header.
  static PcmReader open_wav(ByteSource &src);
  // Raw signed 16-bit little-endian input, interleaved, until the end.
  static PcmReader open_raw(ByteSource &src, uint32_t sample_rate, unsigned channels);

  const PcmFormat &format() const { return format_; }
  const std::string &container() const { return container_; }
  // Sample frames the input should hold: from the header, or for data that
  // runs to the end, from the size of the file when that is known.
  std::optional<uint64_t> expected_frames() const;

  // Reads up to max_frames sample frames, converted to 16-bit and
  // interleaved in the file's channel order. Fewer than max_frames means the
  // input has ended; a trailing incomplete sample frame is completed with
  // zeros. Throws InputError on a read error.
  size_t read(int16_t *out, size_t max_frames);

  // Samples clipped while converting so far.
  uint64_t clipped() const { return clipped_; }
  // Bytes of sample data the header promised that the input did not have
  // (an interrupted recording); known once read() has returned short.
  uint64_t missing_bytes() const { return missing_; }
  // Sample data bytes consumed so far.
  uint64_t data_bytes_read() const { return consumed_; }
  std::optional<uint64_t> declared_data_bytes() const { return declared_; }

 private:
  PcmReader(ByteSource &src, PcmFormat format, std::string container,
            std::optional<uint64_t> declared);

  ByteSource *src_;
  PcmFormat format_;
  std::string container_;
  std::optional<uint64_t> declared_;
  std::optional<uint64_t> remaining_;    // declared bytes not yet read
  std::optional<uint64_t> source_left_;  // bytes left in the source at the data start
  std::vector<unsigned char> bytes_;
  uint64_t consumed_ = 0;
  uint64_t clipped_ = 0;
  uint64_t missing_ = 0;
  bool ended_ = false;
};

}  // namespace ac3enc

#endif
