// SPDX-License-Identifier: BSD-2-Clause
// Measures the table of safe bit rates: for every sample rate and channel
// count, the lowest bit rate from which on none of the hard signals below
// loses a frame to silence. The encoder codes the full bandwidth at every bit
// rate, so at low rates the exponents alone can overflow a frame; the table
// tells users where that stops. A change to the encoder that moves a value
// fails here with the measured table to paste into host/safe_bit_rates.cpp.
#include "safe_bit_rates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_stream.h"
#include "music_signal.h"
#include "stream_params.h"

namespace {

using ac3host::FrameStream;
using ac3host::StreamConfig;
using Pcm = std::vector<int16_t>;
constexpr size_t kFrame = ac3host::kFrameSamples;

// Full-scale white noise, independent in every channel. Stationary, so a
// second is plenty.
Pcm white_noise(uint32_t rate, unsigned channels) {
  Pcm s(rate * channels);
  uint32_t x = 2463534242u;
  for (int16_t &v : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    v = static_cast<int16_t>(x >> 16);
  }
  return s;
}

// The benchmarks' music (harmonic voices, a percussive hit every half
// second, a faint noise floor) for three seconds at its own level, then
// three seconds driven four times past full scale and clipped. The clean
// part is the harder one for some channel counts (deep valleys between the
// partials, coded over the full bandwidth), the clipped part for others.
Pcm clipped_music(uint32_t rate, unsigned channels) {
  Pcm s = ac3bench::music_like(static_cast<int32_t>(channels), 6 * int64_t{rate},
                               static_cast<int32_t>(rate));
  for (size_t i = s.size() / 2; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(std::clamp(4L * s[i], -32768L, 32767L));
  return s;
}

// Full-scale square waves, a different period in every channel (about
// 1 kHz at 48 kHz), none a divisor of the block length.
Pcm square_wave(uint32_t rate, unsigned channels) {
  Pcm s(rate * channels);
  for (size_t i = 0; i < rate; ++i)
    for (unsigned c = 0; c < channels; ++c) {
      const double period = 47.0 + 6 * c;
      s[i * channels + c] = std::fmod(static_cast<double>(i), period) < period / 2 ? 32767 : -32768;
    }
  return s;
}

// Whether every whole frame of the signal fits `kbps`.
bool fits(uint32_t rate, int kbps, unsigned channels, const Pcm &pcm) {
  StreamConfig c;
  c.sample_rate = rate;
  c.kbps = kbps;
  c.channels = channels;
  std::optional<FrameStream> s = FrameStream::open(c);
  if (!s) return false;
  for (size_t f = 0; f < pcm.size() / channels / kFrame; ++f) {
    s->push(pcm.data() + f * kFrame * channels, kFrame);
    if (s->take()->silenced) return false;
  }
  return true;
}

// The lowest bit rate from which on every higher one carries all signals.
int measure(uint32_t rate, unsigned channels) {
  const Pcm signals[] = {white_noise(rate, channels), clipped_music(rate, channels),
                         square_wave(rate, channels)};
  const std::vector<int> rates = ac3host::bit_rates_for(rate);
  int safe = 0;
  for (auto k = rates.rbegin(); k != rates.rend(); ++k) {
    for (const Pcm &s : signals)
      if (!fits(rate, *k, channels, s)) return safe;
    safe = *k;
  }
  return safe;
}

TEST(SafeBitRates, TableIsWhatTheHardSignalsNeed) {
  const uint32_t rates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  constexpr size_t kCells = 9 * 6;
  int measured[kCells];
  // The cells are independent: measure them on a few threads.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < kCells;) measured[i] = measure(rates[i / 6], i % 6 + 1);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, 8u); ++t)
    pool.emplace_back(work);
  for (std::thread &t : pool) t.join();

  std::ostringstream table;
  bool same = true;
  for (size_t r = 0; r < 9; ++r) {
    table << "    {" << rates[r] << ", {";
    for (unsigned ch = 1; ch <= 6; ++ch) {
      const int m = measured[r * 6 + ch - 1];
      table << m << (ch < 6 ? ", " : "}},\n");
      same = same && m == ac3host::safe_bit_rate(rates[r], ch);
    }
  }
  EXPECT_TRUE(same) << "measured:\n" << table.str();
}

}  // namespace
