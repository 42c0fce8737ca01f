// SPDX-License-Identifier: BSD-2-Clause
// Writes the benchmarks' music-like material as a 16-bit WAV file:
//   make_music_wav OUT.wav SECONDS CHANNELS [SEED]
// Six channels are written in WAV order (FL FR FC LFE BL BR).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music_signal.h"

namespace {
// Parses the command line, generates the whole signal in memory with music_like, then writes a
// 44-byte PCM header followed by the samples. The two helpers emit integers low byte first, so the
// header is little-endian on any host. Sizes in the header are computed up front from the frame
// count, so nothing is patched afterwards.
void put_u32(std::FILE *f, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void put_u16(std::FILE *f, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_music_wav OUT.wav SECONDS CHANNELS [SEED]\n");
    return 2;
  }
  const int32_t rate = 48000;
  // The fraction of a frame is dropped: 0.5 seconds gives 24000 frames.
  const int64_t frames = static_cast<int64_t>(std::atof(argv[2]) * rate);
  const int32_t channels = std::atoi(argv[3]);
  const uint32_t seed = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 1;
  // Checked before fopen, whose "wb" mode would empty an existing file.
  if (channels < 1 || channels > 6 || frames <= 0) {
    std::fprintf(stderr, "make_music_wav: bad arguments\n");
    return 2;
  }
  const std::vector<int16_t> pcm = ac3bench::music_like(channels, frames, rate, seed);
  // A/52 order L C R Ls Rs LFE to WAV order FL FR FC LFE BL BR.
  static const int32_t kWavFrom6[6] = {0, 2, 1, 5, 3, 4};
  static const int32_t kWavFrom5[5] = {0, 2, 1, 3, 4};
  static const int32_t kWavFrom3[3] = {0, 2, 1};
  std::FILE *f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  const uint32_t data_bytes = static_cast<uint32_t>(frames * channels * 2);
  std::fwrite("RIFF", 1, 4, f);
  // Counts what follows this field: 4 for WAVE, 24 for the fmt chunk, 8 for the data header, then
  // the samples.
  put_u32(f, 36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put_u32(f, 16);
  put_u16(f, 1);
  put_u16(f, static_cast<uint16_t>(channels));
  put_u32(f, rate);
  put_u32(f, rate * channels * 2);
  put_u16(f, static_cast<uint16_t>(channels * 2));
  put_u16(f, 16);
  std::fwrite("data", 1, 4, f);
  put_u32(f, data_bytes);
  std::vector<uint8_t> row(static_cast<size_t>(channels) * 2);
  for (int64_t i = 0; i < frames; ++i) {
    for (int32_t w = 0; w < channels; ++w) {
      // Output slot w reads channel src; with six channels slot 3 takes channel 5, the LFE. One,
      // two and four channels keep their order.
      const int32_t src = channels == 6   ? kWavFrom6[w]
                          : channels == 5 ? kWavFrom5[w]
                          : channels == 3 ? kWavFrom3[w]
                                          : w;
      const uint16_t v = static_cast<uint16_t>(pcm[static_cast<size_t>(i * channels + src)]);
      row[2 * w] = static_cast<uint8_t>(v);
      row[2 * w + 1] = static_cast<uint8_t>(v >> 8);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  // Closing flushes buffered bytes, so a failure here sets the exit status.
  return std::fclose(f) == 0 ? 0 : 1;
}
