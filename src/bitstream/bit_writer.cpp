// SPDX-License-Identifier: BSD-2-Clause
#include "bitstream/bit_writer.h"

void ac3_bw_start(ac3_bit_writer *w, uint8_t *buffer, int32_t size) {
  w->buf_start = buffer;
  w->write_pos = buffer;
  w->buf_end = buffer + size;
  w->acc = 0;
  w->bits_left = 32;
}

// Pads the last byte with zero bits. With bits_left 19, the 13 pending bits move to the top and
// leave as two bytes.
void ac3_bw_flush(ac3_bit_writer *w) {
  if (w->bits_left < 32) {
    uint32_t acc = w->acc << w->bits_left;
    while (w->bits_left < 32) {
      *w->write_pos++ = static_cast<uint8_t>(acc >> 24);
      acc <<= 8;
      w->bits_left += 8;
    }
  }
  w->acc = 0;
  w->bits_left = 32;
}
