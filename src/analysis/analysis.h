// SPDX-License-Identifier: BSD-2-Clause
// The analysis of a sync frame: for every channel and each of the six
// blocks, intake of 256 new samples behind the 256 kept from the block
// before, the window, the block normalisation, the transform and the raw
// exponents.
#pragma once

#include <cstdint>

#include "common/constants.h"
#include "common/lanes.h"

// The analysis steps that have forms per instruction set (see dsp/dsp.h).
struct ac3_analysis_dsp {
  // Windows a block into x (512 entries, 32-byte aligned): prev holds its
  // first 256 samples, cur the 256 new ones. Returns floor(log2) of the
  // largest magnitude of the windowed block, 0 when it is silent.
  int32_t (*window)(const int16_t *prev, const int16_t *cur, int16_t *x);
  // The MDCT of the block x[n] << shift (shift 0 .. 15, the low 16 bits of
  // each sample kept, as the normalisation stores them), without writing the
  // shifted block anywhere.
  void (*mdct)(const int16_t *x, int32_t shift, int32_t *coef);
  // Raw exponents of 256 transform coefficients (each below 2^17 in
  // magnitude, as the transform makes them): 24 for a zero coefficient,
  // else norm_shift - floor(log2 |c|) + 22 limited to 0 .. 24; a coefficient
  // whose exponent reaches 24 is set to 0.
  void (*raw_exponents)(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);
};

// floor(log2 v) by byte steps and a 256-entry table; 0 for v = 0.
inline constexpr uint8_t ac3_log2_table[256] = {
#define AC3_L4(v) v, v, v, v
#define AC3_L16(v) AC3_L4(v), AC3_L4(v), AC3_L4(v), AC3_L4(v)
    // clang-format off
    0, 0, 1, 1, AC3_L4(2), AC3_L4(3), AC3_L4(3), AC3_L16(4), AC3_L16(5), AC3_L16(5), AC3_L16(6),
    AC3_L16(6), AC3_L16(6), AC3_L16(6), AC3_L16(7), AC3_L16(7), AC3_L16(7), AC3_L16(7), AC3_L16(7),
    AC3_L16(7), AC3_L16(7), AC3_L16(7),
// clang-format on
#undef AC3_L16
#undef AC3_L4
};
inline int32_t ac3_ilog2(uint32_t v) {
  int32_t r = 0;
  if (v >= 65536) {
    r += 16;
    v >>= 16;
  }
  if (v >= 256) {
    r += 8;
    v >>= 8;
  }
  return r + ac3_log2_table[v];
}

// floor(log2) of the largest magnitude of x[0 .. count - 1] (via the OR of
// the magnitudes); 0 for an all-zero block.
int32_t ac3_peak_log2(const int16_t *x, int32_t count);

// In place: n > 0 shifts left keeping the low 16 bits, n < 0 shifts right
// arithmetically.
void ac3_scale_block(int16_t *x, int32_t count, int32_t n);

// The window and raw-exponent steps step by step: the reference of every
// other form (the transform's is ac3_mdct_reference in analysis/mdct.h).
int32_t ac3_window_reference(const int16_t *prev, const int16_t *cur, int16_t *x);
void ac3_raw_exponents_reference(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);

// The window in 16-bit lanes (analysis/analysis_lanes.cpp), in loops a
// compiler can vectorise; the table's C form is it where the target has
// vector lanes (common/lanes.h), else the step-by-step form. The
// transform's are in analysis/mdct.h.
int32_t ac3_window_lanes(const int16_t *prev, const int16_t *cur, int16_t *x);
inline constexpr int32_t (*ac3_window_c)(const int16_t *, const int16_t *,
                                         int16_t *) = AC3KRN_VECTOR_LANES ? ac3_window_lanes
                                                                          : ac3_window_reference;
// The raw exponents in two ways with the same integers: floor(log2 |c|)
// read from the exponent field of c converted to float (exact below 2^24),
// or counted with the leading zeros of |c|.
void ac3_raw_exponents_via_float(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);
void ac3_raw_exponents_via_clz(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);
// The C form of the raw-exponent step is one of them: x86 and WebAssembly
// SIMD have no vector count of leading zeros, and their compilers vectorise
// the conversion instead; elsewhere (NEON has one, a scalar CPU one
// instruction, and a target without a floating-point unit would convert in
// software) the count of leading zeros.
#if defined(__SSE2__) || defined(__wasm_simd128__)
inline constexpr void (*ac3_raw_exponents)(int32_t *, int32_t,
                                           uint8_t *) = ac3_raw_exponents_via_float;
#else
inline constexpr void (*ac3_raw_exponents)(int32_t *, int32_t,
                                           uint8_t *) = ac3_raw_exponents_via_clz;
#endif

// The analysis of a whole frame of `channels` interleaved channels. history
// holds per channel the last 256 samples of the previous frame and is left
// holding those of this one. Writes coef and raw_exp at row ac3_row(b, ch)
// and norm_shift[b][ch] (the left shift applied to the block, minus 8) for
// every block b and channel ch < channels.
void ac3_analyse_frame(const ac3_analysis_dsp &dsp, int16_t (*history)[kBins],
                       const int16_t *samples, int32_t channels, int32_t (*coef)[kBins],
                       uint8_t (*raw_exp)[kBins], int8_t (*norm_shift)[kMaxChannels]);
