// SPDX-License-Identifier: BSD-2-Clause
// The fixed-point 512-point MDCT. It pre-rotates the block into 128 complex
// values, runs a 128-point complex FFT and post-rotates the result into 256
// coefficients. The constant tables are in analysis/mdct_twiddles.h.
#pragma once

#include <cstdint>

#include "common/lanes.h"

// Runs the forward DFT, divided by 2^bits, in place on 2^bits complex values
// stored as (re, im) int16 pairs. bits must be 7.
void ac3_fft_run(int32_t bits, int16_t *data);

// Transforms 512 samples in -32767 .. 32767 (only read) into 256
// coefficients, step by step: rotation, fold and pre-rotation, ac3_fft_run,
// post-rotation.
void ac3_mdct_forward(const int16_t *input, int32_t *output);

// The step-by-step form of the transform entry (ac3_analysis_dsp::mdct):
// it shifts the block left by shift, keeping the low 16 bits, then runs
// ac3_mdct_forward. checkasm checks every other form against it.
void ac3_mdct_reference(const int16_t *input, int32_t shift, int32_t *output);

// The transform in 16-bit lanes (analysis/mdct_lanes.cpp) gives the
// integers of ac3_mdct_reference in loops a compiler can vectorise. The C
// form is this form where the target has vector lanes (common/lanes.h),
// else the step-by-step form.
void ac3_mdct_lanes(const int16_t *input, int32_t shift, int32_t *output);
inline constexpr void (*ac3_mdct_c)(const int16_t *, int32_t, int32_t *) = AC3KRN_VECTOR_LANES
                                                                               ? ac3_mdct_lanes
                                                                               : ac3_mdct_reference;
