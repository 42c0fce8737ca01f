// SPDX-License-Identifier: BSD-2-Clause
// The window and the raw exponents for the vectoriser give the integers of
// ac3_window_reference and ac3_raw_exponents_reference. Their loops have
// fixed trip counts over arrays that do not overlap, which a compiler can
// vectorise on any target with vector registers.
#include <algorithm>
#include <bit>
#include <limits>

#include "analysis/analysis.h"
#include "analysis/mdct_window.h"
#include "common/lanes.h"

namespace {

// The window over all 512 samples of a block, doubled: w2[n] and
// w2[511 - n] are twice entry n of the half window (at most 65534, held
// unsigned), so that weighing is the high half of a 16-bit product (weigh).
struct alignas(16) FullWindow {
  uint16_t w2[kBlockSamples];
};
constexpr FullWindow make_full_window() {
  FullWindow f{};
  for (int32_t n = 0; n < kBins; ++n)
    f.w2[n] = f.w2[kBlockSamples - 1 - n] = static_cast<uint16_t>(2 * ac3_mdct_window[n]);
  return f;
}
constexpr FullWindow kWindow = make_full_window();

// (x w) >> 15 for w = w2 / 2 in 0 .. 32767: floor(x w2 / 2^16), from the
// product of x read as unsigned (x + 2^16 when x < 0), which is w2 too
// large then.
inline int16_t weigh(int16_t x, uint16_t w2) {
  const uint16_t high = static_cast<uint16_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(x)) * static_cast<uint32_t>(w2)) >> 16);
  return static_cast<int16_t>(high - (w2 & static_cast<uint16_t>(x >> 15)));
}

// A nonzero coefficient has floor(log2 |c|) >= 0, so its exponent
// norm_shift + 22 - floor(log2 |c|) reaches 24 only for norm_shift >= 2: up
// to kNoClearing no coefficient is cleared (a zero one stays zero), and the
// loops leave coef alone.
constexpr int32_t kNoClearing = 1;

// Raw exponents from e[k] = norm_shift + 22 - floor(log2 |c|), any value in
// 16 bits: 24 with the coefficient cleared from 24 on, 0 below 0. A zero
// coefficient comes with an e above 24 as well. The clearing is done where
// e is formed, the limits on 16-bit lanes afterwards.
inline void limit_exponents(const int16_t *__restrict e, uint8_t *__restrict raw_exp) {
  // Both limits on the 16-bit values, then narrowed (GCC otherwise takes
  // the last one after narrowing, with a compare and a select).
  for (int32_t k = 0; k < kBins; ++k) {
    int16_t v = e[k];
    v = v > 24 ? 24 : v;
    v = v < 0 ? 0 : v;
    raw_exp[k] = static_cast<uint8_t>(v);
  }
}

}  // namespace

int32_t ac3_window_lanes(const int16_t *__restrict prev, const int16_t *__restrict cur,
                         int16_t *__restrict x) {
  // The largest magnitude has the highest set bit of the OR of the
  // magnitudes, so floor(log2) of either is the same; it comes from the
  // largest and the smallest value, formed in 32 bits (-32768 included).
  int16_t high = 0, low = 0;
  for (int32_t n = 0; n < kBins; ++n) {
    const int16_t a = weigh(prev[n], kWindow.w2[n]);
    const int16_t b = weigh(cur[n], kWindow.w2[kBins + n]);
    x[n] = a;
    x[kBins + n] = b;
    high = std::max(high, std::max(a, b));
    low = std::min(low, std::min(a, b));
  }
  return ac3_ilog2(static_cast<uint32_t>(std::max<int32_t>(high, -static_cast<int32_t>(low))));
}

static_assert(std::numeric_limits<float>::is_iec559, "the float form reads an IEEE exponent");

void ac3_raw_exponents_lanes_float(int32_t *__restrict coef, int32_t norm_shift,
                                   uint8_t *__restrict raw_exp) {
  // The exponent field is 127 + floor(log2 |c|), and 0 for c = 0.
  const int32_t bias = norm_shift + 22 + 127;
  alignas(16) int16_t e[kBins];
  if (norm_shift <= kNoClearing) {
    // f >> 23 is the field with the sign bit above it: cut to 16 bits, the
    // mask and the subtraction run in 16-bit lanes.
    const int16_t bias16 = static_cast<int16_t>(bias);
    for (int32_t k = 0; k < kBins; ++k) {
      const uint32_t f = std::bit_cast<uint32_t>(static_cast<float>(coef[k]));
      const int16_t field = static_cast<int16_t>(static_cast<int16_t>(f >> 23) & 0xFF);
      e[k] = static_cast<int16_t>(bias16 - field);
    }
  } else {
    for (int32_t k = 0; k < kBins; ++k) {
      const int32_t c = coef[k];
      const uint32_t f = std::bit_cast<uint32_t>(static_cast<float>(c));
      const int32_t v = bias - static_cast<int32_t>((f >> 23) & 0xFF);
      coef[k] = v >= 24 ? 0 : c;
      e[k] = static_cast<int16_t>(v);
    }
  }
  limit_exponents(e, raw_exp);
}

void ac3_raw_exponents_lanes_clz(int32_t *__restrict coef, int32_t norm_shift,
                                 uint8_t *__restrict raw_exp) {
  // floor(log2 a) = 31 - countl_zero(a) for a > 0; a = 0 gives 255.
  const int32_t bias = norm_shift + 22 - 31;
  alignas(16) int16_t e[kBins];
  const auto exponent = [bias](int32_t c) {
    const uint32_t a = static_cast<uint32_t>(c < 0 ? -c : c);
    return a == 0 ? 255 : bias + std::countl_zero(a);
  };
  if (norm_shift <= kNoClearing) {
    for (int32_t k = 0; k < kBins; ++k) e[k] = static_cast<int16_t>(exponent(coef[k]));
  } else {
    for (int32_t k = 0; k < kBins; ++k) {
      const int32_t c = coef[k];
      const int32_t v = exponent(c);
      coef[k] = v >= 24 ? 0 : c;
      e[k] = static_cast<int16_t>(v);
    }
  }
  limit_exponents(e, raw_exp);
}
