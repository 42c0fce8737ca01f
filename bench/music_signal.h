// SPDX-License-Identifier: BSD-2-Clause
// Deterministic music-like test material for the benchmarks: per channel a
// few harmonic voices with slow vibrato and note changes, a decaying
// percussive noise burst every half second, and a little broadband noise.
// The level sits well below full scale, as mixed programme material does.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace ac3bench {

// Interleaved 16-bit PCM, frames sample frames of `channels` channels.
inline std::vector<int16_t> music_like(int32_t channels, int64_t frames, int32_t rate,
                                       uint32_t seed = 1) {
  std::vector<int16_t> pcm(static_cast<size_t>(channels * frames));
  constexpr double kPi = 3.141592653589793;
  // Notes of a slow progression (Hz), one per second per voice.
  static const double kNotes[8] = {110.0, 146.8, 164.8, 196.0, 220.0, 261.6, 293.7, 329.6};
  uint32_t rng = seed * 2654435761u + 12345u;
  auto noise = [&rng] {
    rng = rng * 1664525u + 1013904223u;
    return static_cast<double>(static_cast<int32_t>(rng)) / 2147483648.0;
  };
  std::vector<double> phase(static_cast<size_t>(channels) * 3, 0.0);
  for (int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const int64_t beat = static_cast<int64_t>(t * 2.0);
    const double since_beat = t - static_cast<double>(beat) * 0.5;
    const double hit = std::exp(-since_beat * 30.0);
    for (int32_t ch = 0; ch < channels; ++ch) {
      const bool lfe = channels == 6 && ch == 5;
      double v = 0.0;
      for (int32_t voice = 0; voice < 3; ++voice) {
        const int64_t bar = static_cast<int64_t>(t) + voice * 3 + ch;
        double f = kNotes[bar % 8] * (voice + 1) * (lfe ? 0.25 : 1.0);
        f *= 1.0 + 0.004 * std::sin(2 * kPi * 5.0 * t + voice);
        double &ph = phase[static_cast<size_t>(ch * 3 + voice)];
        ph += 2 * kPi * f / rate;
        if (ph > 2 * kPi) ph -= 2 * kPi;
        // Each voice a few harmonics with falling weight.
        double s = 0.0;
        for (int32_t h = 1; h <= (lfe ? 1 : 6); ++h) s += std::sin(h * ph) / (h * h);
        v += s * (0.9 - 0.2 * voice);
      }
      v *= 2500.0;
      if (!lfe) v += hit * 6000.0 * noise();
      v += 40.0 * noise();
      const double clipped = v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v;
      pcm[static_cast<size_t>(i * channels + ch)] = static_cast<int16_t>(std::lrint(clipped));
    }
  }
  return pcm;
}

}  // namespace ac3bench
