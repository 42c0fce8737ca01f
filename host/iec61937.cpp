// SPDX-License-Identifier: BSD-2-Clause
#include "iec61937.h"

#include <algorithm>

namespace ac3host {

namespace {

constexpr uint16_t kPa = 0xF872;
constexpr uint16_t kPb = 0x4E1F;
constexpr uint16_t kDataTypeAc3 = 1;

// Nominal bit rate in kbit/s of each pair of frmsizecod values.
constexpr unsigned kKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                192, 224, 256, 320, 384, 448, 512, 576, 640};

// Frame length in 16-bit words that fscod and frmsizecod announce: 1536
// samples at the nominal bit rate; at 44.1 kHz rounded down, and the odd
// code of each pair one word longer.
size_t frame_words(unsigned fscod, unsigned frmsizecod) {
  const unsigned kbps = kKbps[frmsizecod / 2];
  switch (fscod) {
    case 0:
      return 2 * kbps;
    case 1:
      return kbps * 1000 * 1536 / (44100 * 16) + (frmsizecod & 1);
    default:
      return 3 * kbps;
  }
}

void put_le16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool spdif_rate_supported(uint32_t rate) { return rate == 48000 || rate == 44100 || rate == 32000; }

std::string spdif_rate_error(uint32_t rate) {
  return "S/PDIF and HDMI carry AC-3 only at 48000, 44100 or 32000 Hz, not at " +
         std::to_string(rate) + " Hz (receivers do not accept the half- and quarter-rate streams)";
}

const char *describe(BurstError error) {
  switch (error) {
    case BurstError::kNone:
      return "no error";
    case BurstError::kNotAFrame:
      return "not a whole AC-3 sync frame";
    case BurstError::kRate:
      return "an AC-3 frame at a half or quarter sample rate, which S/PDIF and HDMI do not carry";
  }
  return "unknown error";
}

BurstError wrap_ac3_burst(std::span<const uint8_t> frame, std::span<uint8_t, kBurstBytes> burst) {
  if (frame.size() < 6 || frame[0] != 0x0B || frame[1] != 0x77) return BurstError::kNotAFrame;
  const unsigned fscod = frame[4] >> 6, frmsizecod = frame[4] & 0x3F;
  const unsigned bsid = frame[5] >> 3, bsmod = frame[5] & 7;
  if (bsid == 9 || bsid == 10 || fscod == 3) return BurstError::kRate;
  if (bsid > 10 || frmsizecod >= 38 || frame.size() != 2 * frame_words(fscod, frmsizecod))
    return BurstError::kNotAFrame;

  uint8_t *out = burst.data();
  put_le16(out, kPa);
  put_le16(out + 2, kPb);
  put_le16(out + 4, static_cast<uint16_t>(kDataTypeAc3 | bsmod << 8));
  put_le16(out + 6, static_cast<uint16_t>(frame.size() * 8));
  // Each big-endian word of the frame becomes one little-endian sample.
  uint8_t *payload = out + 8;
  for (size_t i = 0; i < frame.size(); i += 2) {
    payload[i] = frame[i + 1];
    payload[i + 1] = frame[i];
  }
  std::fill(payload + frame.size(), out + kBurstBytes, uint8_t{0});
  return BurstError::kNone;
}

}  // namespace ac3host
