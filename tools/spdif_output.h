// SPDX-License-Identifier: BSD-2-Clause
// The stream `ac3enc --spdif` writes: each AC-3 frame as an IEC 61937 burst,
// 16-bit stereo PCM at the stream's sample rate, which a player that passes
// PCM through unchanged (aplay -D iec958:...) sends to a receiver as a
// compressed 5.1 stream. In a WAV file when OUTPUT ends in ".wav", raw
// little-endian samples otherwise.
#ifndef AC3ENC_SPDIF_OUTPUT_H
#define AC3ENC_SPDIF_OUTPUT_H

#include "output_file.h"

#include <cstdint>
#include <span>
#include <string>

#include "iec61937.h"

namespace ac3enc {

class SpdifOutput {
 public:
  // Whether `path` asks for a WAV file: a name ending in ".wav" in any case.
  static bool wants_wav(const std::string &path);

  // Writes to `out`; `rate` must be one that ac3host::spdif_rate_supported()
  // accepts. For WAV, the header goes out at once.
  SpdifOutput(Output &out, uint32_t rate, bool wav);

  // One burst per frame. Throws OutputError.
  void write_frame(std::span<const uint8_t> frame);
  // Gives the WAV header its sizes where the output can be rewritten (a
  // stream that cannot be keeps the sizes 0xFFFFFFFF of a streamed WAV, as
  // does one over 4 GiB). Call before out.commit().
  void finish();

 private:
  Output &out_;
  const uint32_t rate_;
  const bool wav_;
  uint64_t data_bytes_ = 0;
  ac3host::BurstQueue burst_;
};

}  // namespace ac3enc

#endif
