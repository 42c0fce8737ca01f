// SPDX-License-Identifier: BSD-2-Clause
// Encodes frames of the benchmark material through the public interface and
// nothing else, for counting instructions with callgrind (BENCHMARKS.md):
//
//   encode_frames [CHANNELS [FRAMES [CPU_MASK]]]
//
// 48 kHz; 1 channel at 96 kbit/s, 2 at 192, 3 to 6 at 448; 128 frames by
// default, cycling through 64 frames of material. CPU_MASK lowers the
// instruction sets the encoder may use (0: the C forms). Prints the sum of
// the frame lengths, so that the work cannot be left out.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ac3krn.h"
#include "dsp/cpu.h"
#include "music_signal.h"

int main(int argc, char **argv) {
  const int channels = argc > 1 ? std::atoi(argv[1]) : 6;
  const int frames = argc > 2 ? std::atoi(argv[2]) : 128;
  if (channels < 1 || channels > 6 || frames < 1) {
    std::fprintf(stderr, "usage: %s [CHANNELS [FRAMES [CPU_MASK]]]\n", argv[0]);
    return 2;
  }
  const int kbps = channels == 1 ? 96 : channels == 2 ? 192 : 448;
  constexpr int kMaterialFrames = 64;
  const std::vector<int16_t> pcm =
      ac3bench::music_like(channels, AC3_KRN_SAMPLES_PER_FRAME * kMaterialFrames, 48000);
  if (argc > 3) ac3_cpu_set_mask(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)));
  ac3_krn_handle *h = ac3_Krn_init_encoder(48000, kbps, channels);
  if (!h) return 1;
  static uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  long total = 0;
  for (int i = 0; i < frames; ++i) {
    const int16_t *in = pcm.data() + static_cast<size_t>(i % kMaterialFrames) *
                                         AC3_KRN_SAMPLES_PER_FRAME * channels;
    const int32_t n = ac3_Krn_encode_frame(h, out, sizeof out, in);
    if (n <= 0) return 1;
    total += n;
  }
  ac3_Krn_stop_encoder(&h);
  std::printf("%ld bytes\n", total);
  return 0;
}
