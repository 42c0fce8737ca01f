// SPDX-License-Identifier: BSD-2-Clause
// The WebAssembly SIMD form of the window step of the analysis.
#include "simd.h"

#if AC3KRN_SIMD_WASM128
#include "analysis/analysis.h"
#include "analysis/mdct_window.h"
#include "wasm/analysis.h"
#include "wasm/simd128.h"

namespace {

// The window over all 512 samples of a block: w[n] and w[511 - n] are entry
// n of the half window.
struct alignas(16) FullWindow {
  int16_t w[kBlockSamples];
};
constexpr FullWindow make_full_window() {
  FullWindow f{};
  for (int32_t n = 0; n < kBins; ++n) f.w[n] = f.w[kBlockSamples - 1 - n] = ac3_mdct_window[n];
  return f;
}
constexpr FullWindow kWindow = make_full_window();

// x = (src * w) >> 15 for 256 samples: the product of a sample and the
// non-negative weight fits 16 bits after the shift, so that the narrowing
// (which saturates) keeps it. Folds the results into the running maximum
// and minimum.
inline void window_half(const int16_t *src, const int16_t *w, int16_t *x, v128_t &hi, v128_t &lo) {
  for (int32_t n = 0; n < kBins; n += 8) {
    const v128_t v = wasm_v128_load(src + n), c = ac3_wload(w + n);
    const v128_t p0 = wasm_i32x4_shr(wasm_i32x4_extmul_low_i16x8(v, c), 15);
    const v128_t p1 = wasm_i32x4_shr(wasm_i32x4_extmul_high_i16x8(v, c), 15);
    const v128_t r = wasm_i16x8_narrow_i32x4(p0, p1);
    ac3_wstore(x + n, r);
    hi = wasm_i16x8_max(hi, r);
    lo = wasm_i16x8_min(lo, r);
  }
}

int32_t horizontal(v128_t v, bool max) {
  alignas(16) int16_t lanes[8];
  wasm_v128_store(lanes, v);
  int32_t r = lanes[0];
  for (int32_t i = 1; i < 8; ++i)
    r = max ? (lanes[i] > r ? lanes[i] : r) : (lanes[i] < r ? lanes[i] : r);
  return r;
}

}  // namespace

int32_t ac3_window_simd128(const int16_t *prev, const int16_t *cur, int16_t *x) {
  v128_t hi = wasm_i16x8_splat(0), lo = wasm_i16x8_splat(0);
  window_half(prev, kWindow.w, x, hi, lo);
  window_half(cur, kWindow.w + kBins, x + kBins, hi, lo);
  const int32_t high = horizontal(hi, true), low = -horizontal(lo, false);
  // floor(log2) of the largest magnitude is that of the OR of magnitudes.
  return ac3_ilog2(static_cast<uint32_t>(high > low ? high : low));
}

#endif
