// SPDX-License-Identifier: BSD-2-Clause
// Shared helpers of the entry, set-up, CRC and concurrency tests: a test
// signal that exercises exponent strategies and the bit budget, and a loop
// that encodes it through the public interface.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "ac3krn.h"

namespace foundation {

// Interleaved PCM for `frames` calls of 1536 sample frames: per channel a
// sweeping tone plus white noise whose level changes from frame to frame,
// and every fourth frame silent in channel 0, so that frames differ in
// spectrum, transients and bit demand. Fully determined by the arguments.
inline std::vector<int16_t> test_pcm(int channels, int frames, uint32_t seed) {
  std::vector<int16_t> pcm(size_t(frames) * 1536 * size_t(channels));
  uint32_t lcg = seed * 2654435761u + 12345u;
  for (int f = 0; f < frames; ++f) {
    const int noise_level = 256 << (f % 6);
    for (int i = 0; i < 1536; ++i) {
      const double t = double(f * 1536 + i);
      for (int c = 0; c < channels; ++c) {
        lcg = lcg * 1664525u + 1013904223u;
        const int noise = int(lcg >> 16) % noise_level - noise_level / 2;
        const double tone = 9000.0 * std::sin(t * (0.01 + 0.002 * c + 1e-6 * t));
        int v = int(tone) + noise;
        if (c == 0 && f % 4 == 3) v = 0;
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        pcm[(size_t(f) * 1536 + size_t(i)) * size_t(channels) + size_t(c)] = int16_t(v);
      }
    }
  }
  return pcm;
}

// What a run of encode calls gave: the result of every call and the bytes of
// all frames written, in order.
struct EncodedStream {
  std::vector<int32_t> results;
  std::vector<uint8_t> bytes;
  bool operator==(const EncodedStream &) const = default;
};

// Opens an encoder, encodes every frame of pcm and stops it. An encoder that
// does not open gives an empty stream.
inline EncodedStream encode_all(int rate, int kbps, int channels, const std::vector<int16_t> &pcm) {
  EncodedStream s;
  ac3_krn_handle *enc = ac3_Krn_init_encoder(rate, kbps, channels);
  if (!enc) return s;
  const size_t frame_samples = size_t(1536) * size_t(channels);
  uint8_t frame[AC3_KRN_MAX_FRAME_BYTES];
  for (size_t off = 0; off + frame_samples <= pcm.size(); off += frame_samples) {
    const int32_t n = ac3_Krn_encode_frame(enc, frame, sizeof frame, pcm.data() + off);
    s.results.push_back(n);
    if (n > 0) s.bytes.insert(s.bytes.end(), frame, frame + n);
  }
  ac3_Krn_stop_encoder(&enc);
  return s;
}

}  // namespace foundation
