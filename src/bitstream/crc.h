// SPDX-License-Identifier: BSD-2-Clause
// The A/52 CRC-16 (generator x^16 + x^15 + x^2 + 1, MSB first, zero start),
// the GF(2) polynomial arithmetic that places crc1 in front of the data it
// protects, and the end of a frame.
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

// Entry i holds the remainder of the single byte i. The compiler builds the
// table, so it exists before any open and is never written.
inline constexpr std::array<uint16_t, 256> crc16_table = ac3_build_crc_table();

// The tables for eight bytes a step: entry [k][i] holds the remainder of
// byte i followed by k zero bytes, so row 0 is crc16_table.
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

// Returns a * b modulo m, for a below 2^16 and m of degree 16.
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
// Returns base^e modulo m, by square and multiply.
constexpr uint32_t ac3_gf2_pow(uint32_t base, uint32_t e, uint32_t m) {
  uint32_t result = 1;
  while (e != 0) {
    if (e & 1) result = ac3_gf2_mul(base, result, m);
    base = ac3_gf2_mul(base, base, m);
    e >>= 1;
  }
  return result;
}

// The CRC entry of the DSP table (dsp/dsp.h), in one of the forms
// ac3_crc16_c (the C form) or ac3_crc16_pclmul.
struct ac3_crc_dsp {
  // Returns the remainder of data[0 .. length - 1] after crc; length 0 or
  // less returns crc.
  uint16_t (*crc16)(uint16_t crc, const uint8_t *data, int32_t length);
};

// Fills the entry for the CPU flags: the C form, then the x86 form the flags
// allow (ac3_crc_dsp_init_x86, in x86/crc_init.cpp, called where the build
// has it).
void ac3_crc_dsp_init(ac3_crc_dsp *dsp, uint32_t cpu_flags);
void ac3_crc_dsp_init_x86(ac3_crc_dsp *dsp, uint32_t cpu_flags);

// The step-by-step form takes one byte a step. checkasm checks every other
// form against it.
uint16_t ac3_crc16_reference(uint16_t crc, const uint8_t *data, int32_t length);
// The C form takes eight bytes a step: the eight lookups of a step do not
// wait on each other, where the byte loop waits on each one.
uint16_t ac3_crc16_c(uint16_t crc, const uint8_t *data, int32_t length);

// Returns the remainder by the C form, for code outside the DSP table.
inline uint16_t ac3_crc16(uint16_t crc, const uint8_t *data, int32_t length) {
  return ac3_crc16_c(crc, data, length);
}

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

// Flushes the writer, zero-fills up to crc2, places crc1 and crc2 (computed
// by the form of dsp) and returns the frame length in bytes (2 *
// frame_words, 64 .. 1920 words). The writer must be bound to the frame's
// first byte, and the data written must end at least kFrameEndBits before
// the frame end.
int32_t ac3_finish_frame(const ac3_crc_dsp &dsp, ac3_bit_writer *w, int32_t frame_words);
// Finishes the frame in the same way with the C form of the CRC.
int32_t ac3_finish_frame(ac3_bit_writer *w, int32_t frame_words);
