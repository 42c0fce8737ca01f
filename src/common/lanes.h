// SPDX-License-Identifier: BSD-2-Clause
// Fixed-point steps of the C forms written so that a compiler can keep
// them in 16-bit vector lanes: every intermediate fits 16 bits, and a
// product is taken as its high and low 16-bit halves (one multiplication
// each on every vector instruction set) instead of a widened 32-bit value.
// Each gives exactly the integers of the 32-bit arithmetic it replaces.
#pragma once

#include <cstdint>

// 1 where the compiler has vector registers to put such lanes into: SSE2
// on x86, NEON on ARM (always on aarch64; armhf only with -mfpu=neon),
// AltiVec or VSX on POWER, the vector facility on z/Architecture, MSA on
// MIPS, V on RISC-V, LSX on LoongArch, SIMD128 on WebAssembly. Elsewhere the
// loops run one value at a time, and there the step-by-step forms take
// fewer instructions (a split product costs two multiplications where a
// 32-bit one costs one): the table's C forms are those then.
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__ALTIVEC__) || defined(__VX__) || \
    defined(__mips_msa) || defined(__riscv_vector) || defined(__loongarch_sx) ||           \
    defined(__wasm_simd128__)
#define AC3KRN_VECTOR_LANES 1
#else
#define AC3KRN_VECTOR_LANES 0
#endif

// floor((a + b) / 2) = (a & b) + ((a ^ b) >> 1), exact.
inline int16_t ac3_half_sum16(int16_t a, int16_t b) {
  return static_cast<int16_t>((a & b) + ((a ^ b) >> 1));
}

// floor((a - b) / 2) = ((a ^ b) >> 1) - (~a & b), exact (a - b is
// (a ^ b) - 2 (~a & b)); with ac3_half_sum16 of the same a, b the shifted
// XOR is shared.
inline int16_t ac3_half_diff16(int16_t a, int16_t b) {
  return static_cast<int16_t>(((a ^ b) >> 1) - (~a & b));
}

// (a * b) >> 15 with the low 16 bits kept: bits 15 .. 30 of the product,
// that is its high half shifted left by one and bit 15 of its low half.
inline int16_t ac3_mul_q15_16(int16_t a, int16_t b) {
  const int16_t high = static_cast<int16_t>((a * b) >> 16);
  const uint16_t low = static_cast<uint16_t>(a * b);
  return static_cast<int16_t>((high << 1) | (low >> 15));
}

// p = a * x + b * y in 32 bits, given as hi = p >> 16 and bit = bit 15 of p,
// so that p >> 15 = 2 hi + bit. The low halves of the two products add with
// a carry into the high halves.
struct ac3_split {
  int16_t hi;
  int16_t bit;
};
inline ac3_split ac3_dot2_split(int16_t a, int16_t x, int16_t b, int16_t y) {
  const uint16_t h1 = static_cast<uint16_t>((a * x) >> 16),
                 h2 = static_cast<uint16_t>((b * y) >> 16);
  const uint16_t l1 = static_cast<uint16_t>(a * x), l2 = static_cast<uint16_t>(b * y);
  const uint16_t low = static_cast<uint16_t>(l1 + l2);
  const uint16_t carry = low < l1;
  const uint16_t hi = static_cast<uint16_t>(static_cast<uint16_t>(h1 + h2) + carry);
  return {static_cast<int16_t>(hi), static_cast<int16_t>(low >> 15)};
}

// a + b and a - b with the low 16 bits kept, formed on 16-bit values.
inline int16_t ac3_add16(int16_t a, int16_t b) {
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b)));
}
inline int16_t ac3_sub16(int16_t a, int16_t b) {
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint16_t>(a) - static_cast<uint16_t>(b)));
}
