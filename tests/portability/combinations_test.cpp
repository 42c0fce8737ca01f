// SPDX-License-Identifier: BSD-2-Clause
// Every supported sample rate, bit rate and channel count gives the same
// stream on every CPU: the test encodes a few frames of an integer-generated
// signal for each of the 1026 combinations and compares a hash of the result
// with the committed table (made on x86-64). A combination where no frame
// fits is an outcome of its own in the table.
//
// To rewrite the table after a deliberate change of the output, run the
// test binary itself (not through ctest) with AC3KRN_COMBINATIONS_OUT set:
//   AC3KRN_COMBINATIONS_OUT=tests/data/portability/combinations.txt
//   build/tests/combinations_test
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ac3krn.h"

namespace {

constexpr int32_t kRates[9] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
constexpr int32_t kBaseKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kFrames = 3;
constexpr char kNoFrameFits[] = "no-frame-fits";

// Frame f of the signal, in integers only so that the input is the same on
// every host: a triangle tone of its own pitch per channel under quiet noise,
// then the tone with a loud noise burst in the second half (a transient that
// changes the exponent strategies), then a full-scale square wave.
std::vector<int16_t> signal_frame(int frame, int channels, uint32_t *noise) {
  std::vector<int16_t> pcm(size_t(1536) * channels);
  for (int i = 0; i < 1536; ++i) {
    const int64_t n = int64_t{frame} * 1536 + i;
    for (int c = 0; c < channels; ++c) {
      uint32_t &s = noise[c];
      s = s * 1664525u + 1013904223u;
      const int32_t white = static_cast<int32_t>(s >> 16) - 32768;  // -32768 .. 32767
      const int32_t period = 48 + 20 * c;
      const int32_t phase = static_cast<int32_t>(n % period);
      const int32_t tri = (phase < period / 2 ? phase : period - phase) * 4 * 6000 / period - 6000;
      int32_t v;
      if (frame == 0)
        v = tri + white / 16;
      else if (frame == 1)
        v = tri + (i >= 768 ? white : white / 64);
      else
        v = ((n / (100 + 7 * c)) & 1 ? 32767 : -32768) + white / 32;
      pcm[size_t(i) * channels + c] = static_cast<int16_t>(v < -32768  ? -32768
                                                           : v > 32767 ? 32767
                                                                       : v);
    }
  }
  return pcm;
}

// FNV-1a, 64 bits.
struct Fnv1a {
  uint64_t h = 0xcbf29ce484222325u;
  void add(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3u;
  }
};

// The hash of the frames of one combination (each frame's return value as
// four big-endian bytes, then its bytes), or kNoFrameFits when every encode
// call returned -1.
std::string outcome(int32_t rate, int32_t kbps, int32_t channels) {
  ac3_krn_handle *enc = ac3_Krn_init_encoder(rate, kbps, channels);
  if (!enc) return "open-failed";
  uint32_t noise[6];
  for (int c = 0; c < 6; ++c) noise[c] = 0x9E3779B9u * static_cast<uint32_t>(c + 1);
  Fnv1a hash;
  bool any_frame = false;
  uint8_t frame[AC3_KRN_MAX_FRAME_BYTES];
  for (int f = 0; f < kFrames; ++f) {
    const std::vector<int16_t> pcm = signal_frame(f, channels, noise);
    const int32_t n = ac3_Krn_encode_frame(enc, frame, sizeof frame, pcm.data());
    const auto u = static_cast<uint32_t>(n);
    const uint8_t be[4] = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    hash.add(be, 4);
    if (n > 0) {
      hash.add(frame, static_cast<size_t>(n));
      any_frame = true;
    }
  }
  ac3_Krn_stop_encoder(&enc);
  if (!any_frame) return kNoFrameFits;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, hash.h);
  return hex;
}

using Key = std::tuple<int32_t, int32_t, int32_t>;  // rate, kbps, channels

std::map<Key, std::string> committed_table() {
  std::ifstream f(std::string(AC3KRN_TEST_DATA) + "/portability/combinations.txt");
  std::map<Key, std::string> table;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    int32_t rate, kbps, channels;
    std::string result;
    if (ss >> rate >> kbps >> channels >> result) table[{rate, kbps, channels}] = result;
  }
  return table;
}

class Combinations : public ::testing::TestWithParam<int> {};

TEST_P(Combinations, SameStreamsAsTheCommittedTable) {
  const int index = GetParam();
  const int32_t rate = kRates[index];
  const int shift = index / 3;
  std::map<Key, std::string> got;
  for (const int32_t base : kBaseKbps)
    for (int32_t channels = 1; channels <= 6; ++channels)
      got[{rate, base >> shift, channels}] = outcome(rate, base >> shift, channels);

  if (const char *out = std::getenv("AC3KRN_COMBINATIONS_OUT")) {
    std::ofstream f(out, index == 0 ? std::ios::trunc : std::ios::app);
    if (index == 0)
      f << "# rate kbps channels outcome: FNV-1a 64 of " << kFrames
        << " frames of the test signal (each frame's return value as 4 big-endian bytes, then "
           "its bytes), or "
        << kNoFrameFits << '\n';
    // Bit rates in increasing order, as the table lists them.
    for (const int32_t base : kBaseKbps)
      for (int32_t channels = 1; channels <= 6; ++channels)
        f << rate << ' ' << (base >> shift) << ' ' << channels << ' '
          << got[{rate, base >> shift, channels}] << '\n';
  }

  const std::map<Key, std::string> table = committed_table();
  ASSERT_FALSE(table.empty()) << "no table in " << AC3KRN_TEST_DATA;
  int mismatches = 0;
  for (const auto &[key, result] : got) {
    const auto it = table.find(key);
    const std::string want = it == table.end() ? "(not in the table)" : it->second;
    if (result != want && ++mismatches <= 10)
      ADD_FAILURE() << std::get<0>(key) << " Hz, " << std::get<1>(key) << " kbit/s, "
                    << std::get<2>(key) << " channels: " << result << ", table " << want;
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, Combinations, ::testing::Range(0, 9), [](const auto &info) {
  return std::to_string(kRates[info.param]) + "Hz";
});

}  // namespace
