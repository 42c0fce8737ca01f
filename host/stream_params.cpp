// SPDX-License-Identifier: BSD-2-Clause
#include "stream_params.h"

#include <ac3krn.h>

#include <algorithm>

namespace ac3host {

namespace {

constexpr uint32_t kRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
constexpr int kFullRateKbps[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                 192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kDefaultFullKbps[7] = {0, 96, 192, 256, 320, 384, 448};

// 1 at 48/44.1/32 kHz, 2 at the half rates, 4 at the quarter rates.
int rate_divisor(uint32_t rate) {
  if (rate >= 32000) return 1;
  if (rate >= 16000) return 2;
  return 4;
}

}  // namespace

bool rate_supported(uint32_t rate) {
  return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

std::span<const uint32_t> supported_rates() { return kRates; }

const char *supported_rates_text() {
  return "48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025 or 8000 Hz";
}

std::vector<int> bit_rates_for(uint32_t rate) {
  std::vector<int> v;
  if (!rate_supported(rate)) return v;
  for (int k : kFullRateKbps) v.push_back(k / rate_divisor(rate));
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
  for (int k : kFullRateKbps)
    for (int d : {1, 2, 4})
      if (k / d == kbps) return true;
  return false;
}

int default_bit_rate(uint32_t rate, unsigned channels) {
  return kDefaultFullKbps[std::clamp(channels, 1u, 6u)] / rate_divisor(rate);
}

std::optional<std::vector<uint8_t>> encode_silence_frame(uint32_t rate, int kbps,
                                                         unsigned channels) {
  ac3_krn_handle *h =
      ac3_Krn_init_encoder(static_cast<int32_t>(rate), kbps, static_cast<int32_t>(channels));
  if (!h) return std::nullopt;
  std::vector<int16_t> zeros(AC3_KRN_SAMPLES_PER_FRAME * channels, 0);
  std::vector<uint8_t> frame(AC3_KRN_MAX_FRAME_BYTES);
  int32_t n =
      ac3_Krn_encode_frame(h, frame.data(), static_cast<int32_t>(frame.size()), zeros.data());
  ac3_Krn_stop_encoder(&h);
  if (n <= 0) return std::nullopt;
  frame.resize(static_cast<size_t>(n));
  return frame;
}

std::optional<int> lowest_working_bit_rate(uint32_t rate, unsigned channels) {
  for (int kbps : bit_rates_for(rate))
    if (encode_silence_frame(rate, kbps, channels)) return kbps;
  return std::nullopt;
}

std::optional<FrameInfo> parse_frame_header(const uint8_t *f, size_t size) {
  if (size < 8 || f[0] != 0x0B || f[1] != 0x77) return std::nullopt;
  FrameInfo i;
  i.fscod = f[4] >> 6;
  i.frmsizecod = f[4] & 0x3F;
  i.bsid = f[5] >> 3;
  i.bsmod = f[5] & 7;
  i.acmod = f[6] >> 5;
  // Then 2 bits each of centre mix level, surround mix level and surround
  // mode (dsurmod) where the channel mode has them, then the LFE flag.
  unsigned bit = 3;
  if ((i.acmod & 1) && i.acmod != 1) bit += 2;
  if (i.acmod & 4) bit += 2;
  if (i.acmod == 2) bit += 2;
  unsigned byte = 6 + bit / 8;
  i.lfe = (f[byte] >> (7 - bit % 8)) & 1;
  return i;
}

const char *acmod_name(unsigned acmod) {
  static const char *const names[8] = {"1+1", "1/0", "2/0", "3/0", "2/1", "3/1", "2/2", "3/2"};
  return names[acmod & 7];
}

}  // namespace ac3host
