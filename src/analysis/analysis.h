// SPDX-License-Identifier: BSD-2-Clause
// The analysis of a sync frame. For every channel and each of the six
// blocks it takes 256 new samples behind the 256 kept from the block before,
// windows and normalises the block, transforms it and forms the raw
// exponents.
#pragma once

#include <cstdint>

#include "common/constants.h"
#include "common/lanes.h"

struct ac3_analysis_dsp;

// A form of the analysis of a whole frame of `channels` interleaved channels
// runs the steps of dsp on each block, in the same order as every other
// form. history holds per channel the last 256 samples of the previous frame
// and is left holding those of this one. The form writes coef and raw_exp at
// row ac3_row(b, ch) and norm_shift[b][ch] (the left shift applied to the
// block, minus 8) for every block b and channel ch < channels.
using ac3_analyse_frame_fn = void (*)(const ac3_analysis_dsp &dsp, int16_t (*history)[kBins],
                                      const int16_t *samples, int32_t channels,
                                      int32_t (*coef)[kBins], uint8_t (*raw_exp)[kBins],
                                      int8_t (*norm_shift)[kMaxChannels]);

// The analysis entries of the DSP table (dsp/dsp.h). An entry fn holds one
// of the forms ac3_fn_c (the C form), ac3_fn_sse2 or ac3_fn_avx2.
struct ac3_analysis_dsp {
  // Analyses the whole frame. The entry lets a form take the channels apart
  // from the interleaved input in the vector unit.
  ac3_analyse_frame_fn analyse_frame;
  // Windows a block into x (512 entries, 32-byte aligned): prev holds its
  // first 256 samples, cur the 256 new ones. Returns floor(log2) of the
  // largest magnitude of the windowed block, or 0 when it is silent.
  int32_t (*window)(const int16_t *prev, const int16_t *cur, int16_t *x);
  // Computes the MDCT of the block x[n] << shift (shift 0 .. 15, the low 16
  // bits of each sample kept, as the normalisation stores them) without
  // writing the shifted block anywhere.
  void (*mdct)(const int16_t *x, int32_t shift, int32_t *coef);
  // Computes the raw exponents of 256 transform coefficients (each below
  // 2^17 in magnitude, as the transform makes them): 24 for a zero
  // coefficient, else norm_shift - floor(log2 |c|) + 22 limited to 0 .. 24.
  // It sets a coefficient whose exponent reaches 24 to 0.
  void (*raw_exponents)(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);
};

// Fills the analysis entries for the CPU flags: the C forms, then the x86
// forms the flags allow (ac3_analysis_dsp_init_x86, in x86/analysis_init.cpp)
// or the WebAssembly SIMD forms (ac3_analysis_dsp_init_wasm, in
// wasm/analysis_init.cpp), each called where the build has them.
void ac3_analysis_dsp_init(ac3_analysis_dsp *dsp, uint32_t cpu_flags);
void ac3_analysis_dsp_init_x86(ac3_analysis_dsp *dsp, uint32_t cpu_flags);
void ac3_analysis_dsp_init_wasm(ac3_analysis_dsp *dsp);

// floor(log2 v), found by byte steps and a 256-entry table; 0 for v = 0.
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

// Returns floor(log2) of the largest magnitude of x[0 .. count - 1], taken
// from the OR of the magnitudes, or 0 for an all-zero block.
int32_t ac3_peak_log2(const int16_t *x, int32_t count);

// Shifts the block in place: left by n > 0, keeping the low 16 bits, or
// right by -n, arithmetically.
void ac3_scale_block(int16_t *x, int32_t count, int32_t n);

// The step-by-step forms of the window and the raw exponents: the reference
// that checkasm checks every other form against. The transform's is
// ac3_mdct_reference in analysis/mdct.h.
int32_t ac3_window_reference(const int16_t *prev, const int16_t *cur, int16_t *x);
void ac3_raw_exponents_reference(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);

// The window in 16-bit lanes (analysis/analysis_lanes.cpp), in loops a
// compiler can vectorise. The C form is this form where the target has
// vector lanes (common/lanes.h), else the step-by-step form. The
// transform's forms are in analysis/mdct.h.
int32_t ac3_window_lanes(const int16_t *prev, const int16_t *cur, int16_t *x);
inline constexpr int32_t (*ac3_window_c)(const int16_t *, const int16_t *,
                                         int16_t *) = AC3KRN_VECTOR_LANES ? ac3_window_lanes
                                                                          : ac3_window_reference;

// The raw exponents for the vectoriser, in two ways that give the same
// integers. The float form reads floor(log2 |c|) from the exponent field of
// c converted to float (exact below 2^24); the clz form counts the leading
// zeros of |c|.
void ac3_raw_exponents_lanes_float(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);
void ac3_raw_exponents_lanes_clz(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);
// The C form is one of them. x86 and WebAssembly SIMD have no vector count
// of leading zeros, and their compilers vectorise the conversion instead. Elsewhere the C form
// counts leading zeros: NEON has a vector count, a scalar CPU one
// instruction, and a target without a floating-point unit would convert in
// software.
#if defined(__SSE2__) || defined(__wasm_simd128__)
inline constexpr void (*ac3_raw_exponents_c)(int32_t *, int32_t,
                                             uint8_t *) = ac3_raw_exponents_lanes_float;
#else
inline constexpr void (*ac3_raw_exponents_c)(int32_t *, int32_t,
                                             uint8_t *) = ac3_raw_exponents_lanes_clz;
#endif

// The C form of the whole frame: one pass per block that runs the steps of
// dsp.
void ac3_analyse_frame_c(const ac3_analysis_dsp &dsp, int16_t (*history)[kBins],
                         const int16_t *samples, int32_t channels, int32_t (*coef)[kBins],
                         uint8_t (*raw_exp)[kBins], int8_t (*norm_shift)[kMaxChannels]);

// The analysis of a whole frame with the forms of dsp: the form in its
// analyse_frame entry, run with its steps.
inline void ac3_analyse_frame(const ac3_analysis_dsp &dsp, int16_t (*history)[kBins],
                              const int16_t *samples, int32_t channels, int32_t (*coef)[kBins],
                              uint8_t (*raw_exp)[kBins], int8_t (*norm_shift)[kMaxChannels]) {
  dsp.analyse_frame(dsp, history, samples, channels, coef, raw_exp, norm_shift);
}
