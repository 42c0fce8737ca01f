// SPDX-License-Identifier: BSD-2-Clause
// Time per frame of the native library on the benchmark material, for
// web/bench/ratio.mjs, which times the WebAssembly build on the same frames:
//
//   frame_time CHANNELS FRAMES ROUNDS [PCM_OUT]
//
// 48 kHz; 1 channel at 96 kbit/s, 2 at 192, 3 to 6 at 448. Encodes FRAMES
// frames of the material ROUNDS times, each with a new encoder, and prints
// the least time per frame in ns and the FNV-1a hash (32 bits) of the
// stream. PCM_OUT receives the material as raw 16-bit little-endian samples.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ac3krn.h"
#include "music_signal.h"

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CHANNELS FRAMES ROUNDS [PCM_OUT]\n", argv[0]);
    return 2;
  }
  const int channels = std::atoi(argv[1]), frames = std::atoi(argv[2]), rounds = std::atoi(argv[3]);
  if (channels < 1 || channels > 6 || frames < 1 || rounds < 1) return 2;
  const int kbps = channels == 1 ? 96 : channels == 2 ? 192 : 448;
  const size_t per_frame = static_cast<size_t>(AC3_KRN_SAMPLES_PER_FRAME) * channels;
  const std::vector<int16_t> pcm =
      ac3bench::music_like(channels, int64_t{AC3_KRN_SAMPLES_PER_FRAME} * frames, 48000);
  if (argc > 4) {
    std::FILE *f = std::fopen(argv[4], "wb");
    std::vector<uint8_t> le;
    for (int16_t s : pcm) le.insert(le.end(), {uint8_t(s & 0xFF), uint8_t((s >> 8) & 0xFF)});
    if (!f || std::fwrite(le.data(), 1, le.size(), f) != le.size() || std::fclose(f) != 0) {
      std::perror(argv[4]);
      return 1;
    }
  }
  std::vector<uint8_t> out(AC3_KRN_MAX_FRAME_BYTES), stream;
  stream.reserve(out.size() * static_cast<size_t>(frames));
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    ac3_krn_handle *h = ac3_Krn_init_encoder(48000, kbps, channels);
    if (!h) return 1;
    stream.clear();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
      const int32_t n = ac3_Krn_encode_frame(h, out.data(), static_cast<int32_t>(out.size()),
                                             pcm.data() + per_frame * static_cast<size_t>(i));
      if (n <= 0) return 1;
      stream.insert(stream.end(), out.begin(), out.begin() + n);
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    ac3_Krn_stop_encoder(&h);
    if (r == 0 || ns < best) best = ns;
  }
  uint32_t hash = 2166136261u;
  for (uint8_t b : stream) hash = (hash ^ b) * 16777619u;
  std::printf("%.0f %08x\n", best / frames, static_cast<unsigned>(hash));
  return 0;
}
