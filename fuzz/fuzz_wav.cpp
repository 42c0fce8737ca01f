// SPDX-License-Identifier: BSD-2-Clause
// The WAV reader of ac3enc on arbitrary bytes: the header parse either
// succeeds or throws InputError, and then the whole data streams out in
// reads of varying size, converted to 16 bits, without any other failure.
#include <vector>

#include "byte_source.h"
#include "pcm_convert.h"
#include "wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    ac3enc::MemorySource src(data, size);
    ac3enc::PcmReader reader = ac3enc::PcmReader::open_wav(src);
    const ac3enc::PcmFormat &f = reader.format();
    if (f.channels == 0 || f.channels > 64) return 0;
    std::vector<unsigned char> bytes(static_cast<size_t>(f.block_align) * 1536);
    std::vector<int16_t> samples(static_cast<size_t>(f.channels) * 1536);
    size_t frames = 1 + size % 1536;
    for (int i = 0; i < 4096; ++i) {
      const size_t got = reader.read(bytes.data(), frames);
      ac3enc::convert_to_s16(bytes.data(), got * f.channels, f.type, f.bits, samples.data());
      if (got < frames) break;
      frames = 1 + (frames * 7) % 1536;
    }
  } catch (const ac3enc::InputError &) {
  }
  return 0;
}
