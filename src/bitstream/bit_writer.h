// SPDX-License-Identifier: BSD-2-Clause
// MSB-first bit writer: fields collect in a 32-bit accumulator, which is
// stored as four big-endian bytes whenever it fills.
#pragma once

#include <cstdint>

struct ac3_bit_writer {
  uint32_t acc;       // pending bits are the low (32 - bits_left) bits
  int32_t bits_left;  // free positions in acc, 1..32; 32 = nothing pending
  uint8_t *buf_start;
  uint8_t *write_pos;
  uint8_t *buf_end;
};

void ac3_bw_start(ac3_bit_writer *w, uint8_t *buffer, int32_t size);

// Appends the n (1..31) low bits of value, 0 <= value < 2^n.
inline void ac3_bw_put(ac3_bit_writer *w, int32_t n, uint32_t value) {
  if (n < w->bits_left) {
    w->acc = (w->acc << n) | value;
    w->bits_left -= n;
    return;
  }
  const int32_t d = w->bits_left;
  const int32_t rest = n - d;
  // d is 1..32; a shift by 32 would be undefined, and then acc holds nothing.
  const uint32_t word = (d == 32 ? 0u : (w->acc << d)) | (value >> rest);
  uint8_t *p = w->write_pos;
  p[0] = static_cast<uint8_t>(word >> 24);
  p[1] = static_cast<uint8_t>(word >> 16);
  p[2] = static_cast<uint8_t>(word >> 8);
  p[3] = static_cast<uint8_t>(word);
  w->write_pos = p + 4;
  w->bits_left = 32 - rest;
  w->acc = value;
}

// Stores the pending bits as whole bytes, zero-filled on the right.
void ac3_bw_flush(ac3_bit_writer *w);

inline uint8_t *ac3_bw_ptr(const ac3_bit_writer *w) { return w->write_pos; }

// Bits put since binding, pending ones included.
inline int32_t ac3_bw_bits(const ac3_bit_writer *w) {
  return static_cast<int32_t>(w->write_pos - w->buf_start) * 8 + (32 - w->bits_left);
}
