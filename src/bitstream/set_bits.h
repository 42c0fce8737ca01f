// SPDX-License-Identifier: BSD-2-Clause
// Compaction helpers of the mantissa steps: eight bytes read as one word in
// a fixed lane order, and the positions of the set bits of a byte, so that
// the positions of the marked bins of a group of eight can be listed with a
// few stores and no branch.
#pragma once

#include <cstdint>
#include <cstring>

// Bytes p[0 .. 7] as bits 0 .. 7, ..., 56 .. 63, whatever the host's byte
// order (one load where it is known).
inline uint64_t ac3_load_le64(const uint8_t *p) {
#if defined(__BYTE_ORDER__) && \
    (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
#else
  uint64_t v = 0;
  for (int32_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
#endif
}

// Bit 0 of each byte of x (the others 0) to bit i of one byte, for byte i.
inline uint32_t ac3_gather_byte_bits(uint64_t x) {
  return static_cast<uint32_t>((x * 0x0102040810204080u) >> 56);
}

// For each byte value, the positions of its set bits in increasing order
// (the rest 0), and their number.
struct ac3_set_bits {
  uint16_t at[256][8];
  uint8_t count[256];
};
constexpr ac3_set_bits ac3_make_set_bits() {
  ac3_set_bits t{};
  for (int32_t m = 0; m < 256; ++m)
    for (int32_t b = 0; b < 8; ++b)
      if (m & (1 << b)) t.at[m][t.count[m]++] = static_cast<uint16_t>(b);
  return t;
}
inline constexpr ac3_set_bits ac3_set_bit_table = ac3_make_set_bits();
