// SPDX-License-Identifier: BSD-2-Clause
#include "stream_params.h"

#include <ac3krn.h>

#include <algorithm>
#include <array>

#include "common/stream_tables.h"

namespace ac3host {

namespace {

// Indexed by channel count, in kbit/s at the full rates. Entry 0 only fills the slot, since
// default_bit_rate() clamps the count to 1 to 6. Lower rates shift an entry right, so each must
// stay a nominal rate: 448 gives 224 at a half rate and 112 at a quarter rate.
constexpr int kDefaultFullKbps[7] = {0, 96, 192, 256, 320, 384, 448};

// The supported rates from the encoder's base rates: each shift halves them.
constexpr std::array<uint32_t, 3 * kRateShifts> make_rates() {
  std::array<uint32_t, 3 * kRateShifts> r{};
  for (int shift = 0; shift < kRateShifts; ++shift)
    for (int f = 0; f < 3; ++f)
      r[static_cast<size_t>(3 * shift + f)] =
          static_cast<uint32_t>(ac3_base_sample_rates[f]) >> shift;
  return r;
}
constexpr std::array<uint32_t, 3 *kRateShifts> kRates = make_rates();

// Halvings of the base rate: 0 at the full rates, 1 at the half rates, 2 at
// the quarter rates (every full rate is 32000 Hz or more, every half rate
// 16000 Hz or more).
int rate_shift(uint32_t rate) { return rate >= 32000 ? 0 : rate >= 16000 ? 1 : 2; }

}  // namespace

bool rate_supported(uint32_t rate) {
  // Only an exact match counts, so 0 or a nearby rate such as 44000 is refused.
  return std::find(kRates.begin(), kRates.end(), rate) != kRates.end();
}

std::span<const uint32_t> supported_rates() { return kRates; }

const char *supported_rates_text() {
  // Built once on the first call and then kept unchanged, so the returned pointer stays valid for
  // later callers.
  static const std::string text = [] {
    std::string t;
    for (size_t i = 0; i < kRates.size(); ++i)
      t += (i == 0 ? "" : i + 1 == kRates.size() ? " or " : ", ") + std::to_string(kRates[i]);
    return t + " Hz";
  }();
  return text.c_str();
}

std::span<const uint32_t> full_rates() { return kFullRates; }

// The table check is needed because rate_shift() also gives 0 for unsupported rates above 32000,
// such as 96000.
bool full_rate(uint32_t rate) { return rate_supported(rate) && rate_shift(rate) == 0; }

// The rate is not checked here: 96000 would also give 8, so callers pass a supported rate.
unsigned bsid_for(uint32_t rate) { return 8 + static_cast<unsigned>(rate_shift(rate)); }

uint32_t family_full_rate(uint32_t rate) { return rate % 11025 == 0 ? 44100 : 48000; }

std::string reduced_rate_warning(uint32_t rate) {
  return std::to_string(rate) + " Hz gives a reduced-rate stream (bsid " +
         std::to_string(bsid_for(rate)) +
         "): liba52 and other software decoders play it, but it is not part of A/52 proper, "
         "so AV receivers and S/PDIF passthrough reject it and mkvmerge does not recognise "
         "it; " +
         std::to_string(family_full_rate(rate)) +
         " Hz gives a plain A/52 stream that every decoder takes";
}

std::vector<int> bit_rates_for(uint32_t rate) {
  std::vector<int> v;
  if (!rate_supported(rate)) return v;
  // Shifting keeps the ascending order that lowest_working_bit_rate() relies on.
  for (int k : ac3_nominal_bit_rates) v.push_back(k >> rate_shift(rate));
  return v;
}

std::string bit_rates_text(uint32_t rate) {
  std::string s;
  for (int k : bit_rates_for(rate)) {
    if (!s.empty()) s += ' ';
    s += std::to_string(k);
  }
  return s;
}

bool bit_rate_valid_anywhere(int kbps) {
  // A match at one shift is enough: 288 passes as 576 >> 1, though no full rate takes it. The pair
  // of rate and bit rate still needs its own check.
  for (int k : ac3_nominal_bit_rates)
    for (int shift = 0; shift < kRateShifts; ++shift)
      if (k >> shift == kbps) return true;
  return false;
}

int default_bit_rate(uint32_t rate, unsigned channels) {
  return kDefaultFullKbps[std::clamp(channels, 1u, 6u)] >> rate_shift(rate);
}

const char *default_bit_rates_text() {
  static const std::string text = [] {
    std::string t;
    // Taking the numbers from default_bit_rate() keeps the help text in step with the table.
    for (unsigned ch = 1; ch <= 6; ++ch)
      t += std::to_string(default_bit_rate(kFullRates[0], ch)) +
           (ch < 5    ? ", "
            : ch == 5 ? " or "
                      : " kbit/s for 1 to 6 channels");
    return t;
  }();
  return text.c_str();
}

std::optional<std::vector<uint8_t>> encode_silence_frame(uint32_t rate, int kbps,
                                                         unsigned channels) {
  ac3_krn_handle *h =
      ac3_Krn_init_encoder(static_cast<int32_t>(rate), kbps, static_cast<int32_t>(channels));
  // Refused parameters end here, before the channel count sizes the sample buffer.
  if (!h) return std::nullopt;
  std::vector<int16_t> zeros(AC3_KRN_SAMPLES_PER_FRAME * channels, 0);
  std::vector<uint8_t> frame(AC3_KRN_MAX_FRAME_BYTES);
  int32_t n =
      ac3_Krn_encode_frame(h, frame.data(), static_cast<int32_t>(frame.size()), zeros.data());
  // Stopped before the result is examined, so a frame that does not fit still frees the encoder.
  ac3_Krn_stop_encoder(&h);
  if (n <= 0) return std::nullopt;
  // Cuts the maximum-size buffer to the frame: 768 bytes for 192 kbit/s at 48000 Hz.
  frame.resize(static_cast<size_t>(n));
  return frame;
}

std::optional<int> lowest_working_bit_rate(uint32_t rate, unsigned channels) {
  // The first success is the lowest because the list ascends. An unsupported rate gives an empty
  // list and so no result.
  for (int kbps : bit_rates_for(rate))
    if (encode_silence_frame(rate, kbps, channels)) return kbps;
  return std::nullopt;
}

}  // namespace ac3host
