// SPDX-License-Identifier: BSD-2-Clause
// A/52 CRC-16 (generator x^16 + x^15 + x^2 + 1, MSB first, zero start) and
// the GF(2) polynomial arithmetic that places crc1 in front of the data it
// protects.
#pragma once

#include <array>
#include <cstdint>

#include "bitstream/bit_writer.h"

constexpr std::array<uint16_t, 256> ac3_build_crc_table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 8;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000) ? ((r << 1) ^ 0x8005) & 0xFFFF : r << 1;
    t[i] = static_cast<uint16_t>(r);
  }
  return t;
}

// Entry i: the remainder of the single byte i. Constant data, built by the
// compiler, so it exists before any open and is never written.
inline constexpr std::array<uint16_t, 256> crc16_table = ac3_build_crc_table();

uint16_t ac3_crc16(uint16_t crc, const uint8_t *data, int32_t length);

// Tables for eight bytes a step: entry [k][i] is the remainder of byte i
// followed by k zero bytes, so row 0 is crc16_table.
constexpr std::array<std::array<uint16_t, 256>, 8> ac3_build_crc_slices() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  t[0] = ac3_build_crc_table();
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) {
      const uint16_t prev = t[k - 1][i];
      t[k][i] = static_cast<uint16_t>(((prev << 8) & 0xFFFF) ^ t[0][prev >> 8]);
    }
  return t;
}
inline constexpr std::array<std::array<uint16_t, 256>, 8> crc16_slices = ac3_build_crc_slices();

// The same remainder as ac3_crc16, eight bytes a step: the eight lookups of
// a step are independent, where the byte loop waits on each one.
uint16_t ac3_crc16_sliced(uint16_t crc, const uint8_t *data, int32_t length);
// a * b modulo m; a below 2^16, m of degree 16.
constexpr uint32_t ac3_gf2_mul(uint32_t a, uint32_t b, uint32_t m) {
  uint32_t result = 0;
  while (b != 0) {
    if (b & 1) result ^= a;
    a <<= 1;
    b >>= 1;
    if (a & 0x10000) a ^= m;
  }
  return result;
}
// base^e modulo m by square and multiply.
constexpr uint32_t ac3_gf2_pow(uint32_t base, uint32_t e, uint32_t m) {
  uint32_t result = 1;
  while (e != 0) {
    if (e & 1) result = ac3_gf2_mul(base, result, m);
    base = ac3_gf2_mul(base, base, m);
    e >>= 1;
  }
  return result;
}

// The CRC step that has forms per instruction set (see dsp/dsp.h): the
// remainder of ac3_crc16.
struct ac3_crc_dsp {
  uint16_t (*crc16)(uint16_t crc, const uint8_t *data, int32_t length);
};

// The bits a frame ends with after its audio blocks: auxdatae and crcrsv
// (both 0, the last two bits before crc2) and the 16 bits of crc2. The zero
// fill between the audio data and these bits carries no data.
inline constexpr int32_t kFrameEndBits = 1 + 1 + 16;

// Places crc1 (bytes 2 and 3) and crc2 (the last two bytes) into a sync
// frame of frame_words words whose other bytes are final, the CRCs by the
// form of dsp. Hosts that rewrite fields of a finished frame call the second
// form, with the C CRC.
void ac3_place_crcs(const ac3_crc_dsp &dsp, uint8_t *frame, int32_t frame_words);
void ac3_place_crcs(uint8_t *frame, int32_t frame_words);

// Flushes the writer, zero-fills up to crc2, places crc1 and crc2 and returns
// the frame length in bytes (2 * frame_words, 64 .. 1920 words), the CRCs by
// the form of dsp. The writer must be bound to the frame's first byte, and
// the data written must end at least kFrameEndBits before the frame end.
int32_t ac3_finish_frame(const ac3_crc_dsp &dsp, ac3_bit_writer *w, int32_t frame_words);
// The same with the C form of the CRC.
int32_t ac3_finish_frame(ac3_bit_writer *w, int32_t frame_words);
