// The WAV reader of ac3enc on arbitrary bytes: the header parse either
// succeeds or throws InputError, and then the whole data streams out in
// reads of varying size without any other failure.
#include <vector>

#include "byte_source.h"
#include "wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    ac3enc::MemorySource src(data, size);
    ac3enc::PcmReader reader = ac3enc::PcmReader::open_wav(src);
    const unsigned channels = reader.format().channels;
    if (channels == 0 || channels > 64) return 0;
    std::vector<int16_t> buf(static_cast<size_t>(channels) * 1536);
    size_t frames = 1 + size % 1536;
    for (int i = 0; i < 4096; ++i) {
      if (reader.read(buf.data(), frames) < frames) break;
      frames = 1 + (frames * 7) % 1536;
    }
  } catch (const ac3enc::InputError &) {
  }
  return 0;
}
