// SPDX-License-Identifier: BSD-2-Clause
// The encoder on arbitrary PCM: parameters drawn from the supported set,
// then up to 8 frames whose samples are the input itself or patterns built
// from it (full scale, alternating +-32768 / 32767, silence with spikes).
// Every returned frame must have the stream's length, its syncword and both
// CRCs; a frame the encoder cannot fit (-1) is allowed, nothing else.
// The output buffer is exactly one frame long, so any write past the frame
// is caught by AddressSanitizer.
#include <cstring>
#include <vector>

#include "ac3krn.h"
#include "fuzz_support.h"

using namespace ac3fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  const int32_t rate = kRates[in.byte() % 9];
  const int32_t kbps = kBaseKbps[in.byte() % 19] >> rate_shift(rate);
  const int32_t channels = 1 + in.byte() % 6;
  const int32_t frames = 1 + in.byte() % 8;

  ac3_krn_handle *h = ac3_Krn_init_encoder(rate, kbps, channels);
  if (!h) fail("open of a supported configuration");
  const int32_t len = frame_bytes(rate, kbps);
  std::vector<uint8_t> out(static_cast<size_t>(len));
  std::vector<int16_t> pcm(static_cast<size_t>(1536) * channels);

  for (int32_t f = 0; f < frames; ++f) {
    const uint8_t mode = in.byte() % 6;
    const size_t period = 1 + in.byte() % 64;
    for (size_t i = 0; i < pcm.size(); ++i) {
      switch (mode) {
        case 0:  // the input as samples
          pcm[i] = in.s16();
          break;
        case 1:  // full scale, sign from the input
          pcm[i] = (i % 8 == 0 ? in.byte() : pcm[i - 1]) & 1 ? int16_t{32767} : int16_t{-32768};
          break;
        case 2:  // +-32768 / 32767 alternating per sample frame
          pcm[i] = (i / static_cast<size_t>(channels)) & 1 ? int16_t{32767} : int16_t{-32768};
          break;
        case 3:  // alternating with a period from the input
          pcm[i] =
              (i / static_cast<size_t>(channels) / period) & 1 ? int16_t{-32768} : int16_t{32767};
          break;
        case 4:  // silence with spikes
          pcm[i] = i % 97 == 0 ? in.s16() : int16_t{0};
          break;
        default:  // one constant per frame
          pcm[i] = i == 0 ? in.s16() : pcm[0];
          break;
      }
    }
    std::memset(out.data(), 0xA5, out.size());
    const int32_t r = ac3_Krn_encode_frame(h, out.data(), len, pcm.data());
    if (r == -1) continue;
    if (r != len) fail("returned length");
    check_frame(out.data(), r);
  }
  if (ac3_Krn_stop_encoder(&h) != 0 || h) fail("stop");
  return 0;
}
