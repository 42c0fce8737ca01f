// SPDX-License-Identifier: BSD-2-Clause
// MSB-first bit reader over a written buffer, for tests that parse what the
// bitstream writers produced.
#pragma once

#include <cstdint>

namespace stream_bits {

struct BitReader {
  const uint8_t *data;
  int64_t pos = 0;  // bits consumed

  explicit BitReader(const uint8_t *d) : data(d) {}

  uint32_t get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1u);
    return v;
  }
};

}  // namespace stream_bits
