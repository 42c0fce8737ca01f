// SPDX-License-Identifier: BSD-2-Clause
// Every input reader of ac3enc on arbitrary bytes (WAV, FLAC through libFLAC,
// AIFF, AIFF-C, W64 and CAF through libsndfile), through the whole input
// pipeline with its fold-down and resampling: opening either succeeds or
// throws InputError or LayoutError, and then the audio streams out in 16-bit
// frames without any other failure.
#include <vector>

#include "byte_source.h"
#include "channel_map.h"
#include "input_format.h"
#include "input_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    ac3enc::MemorySource src(data, size);
    ac3enc::InputPipeline input(ac3enc::open_reader(src), {});
    std::vector<int16_t> frame(static_cast<size_t>(input.channels()) * 1536);
    for (int i = 0; i < 64; ++i)
      if (input.read(frame.data(), 1536) < 1536) break;
  } catch (const ac3enc::InputError &) {
  } catch (const ac3enc::LayoutError &) {
  }
  return 0;
}
