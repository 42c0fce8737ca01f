// SPDX-License-Identifier: BSD-2-Clause
// Fixed-point operations of the signal path. Each says how it rounds and
// where it may overflow; C++20 defines >> of negative values as arithmetic
// and narrowing to int16_t as modular, so these need no tricks.
#pragma once

#include <cstdint>

// Arithmetic right shift: floor division by 2^s (-1 >> 1 is -1).
constexpr int32_t ac3_shr(int32_t v, int32_t s) { return v >> s; }

// Left shift in two's complement: the bits shifted out are lost.
constexpr int32_t ac3_shl(int32_t v, int32_t s) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) << s);
}

// Store into a 16-bit slot: keeps the low 16 bits (wraps, no saturation).
constexpr int16_t ac3_wrap16(int32_t v) { return static_cast<int16_t>(v); }

// Q15 product with floor: (a * b) >> 15 in 32 bits; a and b within 16 bits
// cannot overflow.
constexpr int32_t ac3_mul_q15(int32_t a, int32_t b) { return (a * b) >> 15; }
