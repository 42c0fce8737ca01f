// SPDX-License-Identifier: BSD-2-Clause
// Loads and stores of 128-bit registers, shared by the SSE2 forms (and the
// SSE2 steps of the AVX2 forms). Internal linkage: each file of forms gets
// its own copy, compiled for its own target.
#pragma once

#include <emmintrin.h>

static inline __m128i ac3_load128(const void *p) {
  return _mm_load_si128(static_cast<const __m128i *>(p));
}
static inline __m128i ac3_loadu128(const void *p) {
  return _mm_loadu_si128(static_cast<const __m128i *>(p));
}
static inline void ac3_store128(void *p, __m128i v) {
  _mm_store_si128(static_cast<__m128i *>(p), v);
}
static inline void ac3_storeu128(void *p, __m128i v) {
  _mm_storeu_si128(static_cast<__m128i *>(p), v);
}
