// SPDX-License-Identifier: BSD-2-Clause
#include "safe_bit_rates.h"

namespace ac3host {

namespace {

struct Row {
  uint32_t rate;
  int kbps[6];  // for 1 .. 6 channels
};

// Measured by tests/host/safe_bit_rate_test.cpp.
constexpr Row kSafe[] = {
    {48000, {40, 80, 112, 128, 160, 192}}, {44100, {32, 64, 96, 128, 160, 160}},
    {32000, {32, 48, 80, 96, 112, 112}},   {24000, {20, 40, 48, 64, 80, 80}},
    {22050, {20, 32, 48, 64, 80, 80}},     {16000, {16, 24, 32, 48, 56, 56}},
    {12000, {10, 16, 24, 32, 40, 40}},     {11025, {8, 16, 20, 28, 40, 40}},
    {8000, {8, 10, 14, 20, 24, 24}},
};

}  // namespace

int safe_bit_rate(uint32_t rate, unsigned channels) {
  if (channels < 1 || channels > 6) return 0;
  for (const Row &r : kSafe)
    if (r.rate == rate) return r.kbps[channels - 1];
  return 0;
}

std::string safe_bit_rate_advice(uint32_t rate, unsigned channels) {
  const int kbps = safe_bit_rate(rate, channels);
  if (kbps == 0) return "";
  return "for " + std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " at " +
         std::to_string(rate) + " Hz, " + std::to_string(kbps) +
         " kbit/s or more keeps every frame even of noise and clipped music";
}

}  // namespace ac3host
