// SPDX-License-Identifier: BSD-2-Clause
// Steps shared by the WebAssembly SIMD forms: loads and stores of 128-bit
// registers and the exact halved sums and differences of 16-bit lanes.
#pragma once

#include <wasm_simd128.h>

#include <cstdint>

static inline v128_t ac3_wload(const void *p) { return wasm_v128_load(p); }
static inline void ac3_wstore(void *p, v128_t v) { wasm_v128_store(p, v); }

// floor((a + b) / 2) = (a & b) + ((a ^ b) >> 1) and floor((a - b) / 2) =
// (a | ~b) - ((a ^ ~b) >> 1), exact in 16-bit lanes.
static inline v128_t ac3_whalf_sum(v128_t a, v128_t b) {
  return wasm_i16x8_add(wasm_v128_and(a, b), wasm_i16x8_shr(wasm_v128_xor(a, b), 1));
}
static inline v128_t ac3_whalf_diff(v128_t a, v128_t b) {
  const v128_t nb = wasm_v128_not(b);
  return wasm_i16x8_sub(wasm_v128_or(a, nb), wasm_i16x8_shr(wasm_v128_xor(a, nb), 1));
}

// (a & mask) | (b & ~mask).
static inline v128_t ac3_wselect(v128_t mask, v128_t a, v128_t b) {
  return wasm_v128_bitselect(a, b, mask);
}
