// SPDX-License-Identifier: BSD-2-Clause
#include "safe_bit_rates.h"

namespace ac3host {

namespace {

// Looks up a bit rate by sample rate and channel count in a table built into the program, and
// words it as advice. An unlisted rate or channel count gives 0, which in turn gives an empty
// advice string.
struct Row {
  uint32_t rate;
  int kbps[6];  // for 1 .. 6 channels
};

// Measured and printed by gen/safe_bit_rate_gen.cpp.
constexpr Row kSafe[] = {
#include "safe_bit_rates_table.inc"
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
  // describe() in frame_stream.cpp cuts this text after " Hz, ", so that sequence must stay just
  // before the bit rate.
  return "for " + std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " at " +
         std::to_string(rate) + " Hz, " + std::to_string(kbps) +
         " kbit/s or more keeps every frame even of noise and clipped music";
}

}  // namespace ac3host
