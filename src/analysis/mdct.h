// SPDX-License-Identifier: BSD-2-Clause
// Fixed-point 512-point MDCT: pre-rotation into 128 complex values, a
// 128-point complex FFT, post-rotation into 256 coefficients. The constant
// tables are in analysis/mdct_twiddles.h.
#pragma once

#include <cstdint>

#include "common/lanes.h"

// In place, on 2^bits complex values stored as (re, im) int16 pairs; the
// result is the forward DFT divided by 2^bits. bits must be 7.
void ac3_fft_run(int32_t bits, int16_t *data);

// 512 samples in -32767..32767 (only read) to 256 coefficients: rotation,
// fold and pre-rotation, ac3_fft_run, post-rotation, step by step.
void ac3_mdct_forward(const int16_t *input, int32_t *output);

// The analysis's transform step (ac3_analysis_dsp::mdct) step by step: the
// block shifted left by shift with its low 16 bits kept, then
// ac3_mdct_forward. The reference of every other form.
void ac3_mdct_reference(const int16_t *input, int32_t shift, int32_t *output);

// The transform step in 16-bit lanes (analysis/mdct_lanes.cpp): the
// integers of ac3_mdct_reference, in loops a compiler can vectorise. The
// table's C form is it where the target has vector lanes
// (common/lanes.h), else the step-by-step form.
void ac3_mdct_lanes(const int16_t *input, int32_t shift, int32_t *output);
inline constexpr void (*ac3_mdct_c)(const int16_t *, int32_t, int32_t *) = AC3KRN_VECTOR_LANES
                                                                               ? ac3_mdct_lanes
                                                                               : ac3_mdct_reference;
