// SPDX-License-Identifier: BSD-2-Clause
// Shared pieces of the fuzz targets: the supported parameters as the public
// header lists them, an independent check of a sync frame's framing and
// CRCs, and a reader for the fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ac3fuzz {

// The sample rates, and the bit rates of the 48/44.1/32 kHz family; the
// half (quarter) rates take each bit rate halved (quartered).
inline constexpr int32_t kRates[9] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
inline constexpr int32_t kBaseKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                          192, 224, 256, 320, 384, 448, 512, 576, 640};

inline int32_t rate_shift(int32_t rate) {
  for (int32_t i = 0; i < 9; ++i)
    if (kRates[i] == rate) return i / 3;
  return -1;
}

inline bool supported(int32_t rate, int32_t kbps, int32_t channels) {
  const int32_t shift = rate_shift(rate);
  if (shift < 0 || channels < 1 || channels > 6) return false;
  for (int32_t k : kBaseKbps)
    if ((k >> shift) == kbps) return true;
  return false;
}

// Frame length in bytes: 16-bit words of kbps * 1536 / 16 per sample rate,
// rounded down (the encoder never pads the 44.1 kHz family).
inline int32_t frame_bytes(int32_t rate, int32_t kbps) {
  return 2 * static_cast<int32_t>(static_cast<int64_t>(kbps) * 96000 / rate);
}

[[noreturn]] inline void fail(const char *what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// CRC-16 of the A/52 frame check: generator x^16 + x^15 + x^2 + 1, MSB
// first, zero start, one bit at a time (independent of the library's table).
inline uint16_t crc16_bitwise(const uint8_t *data, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t in = (data[i] >> bit) & 1u;
      const uint32_t top = (crc >> 15) & 1u;
      crc = (crc << 1) & 0xFFFFu;
      if (top ^ in) crc ^= 0x8005u;
    }
  }
  return static_cast<uint16_t>(crc);
}

// A complete sync frame of len bytes: the syncword, and both CRC regions
// leaving a zero remainder (crc1 covers the first 5/8 of the frame after
// the syncword, crc2 the rest).
inline void check_frame(const uint8_t *f, int32_t len) {
  if (len < 8 || (len & 1)) fail("frame length");
  if (f[0] != 0x0B || f[1] != 0x77) fail("syncword");
  const int32_t words = len / 2;
  const int32_t w58 = (words >> 1) + (words >> 3);
  if (crc16_bitwise(f + 2, static_cast<size_t>(2 * w58 - 2)) != 0) fail("crc1");
  if (crc16_bitwise(f + 2 * w58, static_cast<size_t>(len - 2 * w58)) != 0) fail("crc2");
}

// Consumes the fuzz input from the front; past the end it yields zeros.
struct Input {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  int16_t s16() {
    const uint8_t lo = byte();
    return static_cast<int16_t>(lo | (byte() << 8));
  }
};

}  // namespace ac3fuzz
