// SPDX-License-Identifier: BSD-2-Clause
// Q15 of a value in [-1, 1], as the transform's constant tables hold it. The
// tables are generated (gen/mdct_twiddle_gen.cpp); the generator and the
// tests share this conversion.
#pragma once

#include <cstdint>

// The product with 32768 is exact in double precision; it is truncated
// toward zero and clamped to +-32767, so -32768 never occurs.
inline int32_t ac3_q15(float value) {
  const double product = static_cast<double>(value) * 32768.0;
  int32_t q = static_cast<int32_t>(product);
  if (q > 32767) q = 32767;
  if (q < -32767) q = -32767;
  return q;
}
