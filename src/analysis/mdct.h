// Fixed-point 512-point MDCT: pre-rotation into 128 complex values, a
// 128-point complex FFT, post-rotation into 256 coefficients. The constant
// tables are in analysis/mdct_twiddles.h.
#pragma once

#include <cstdint>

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

// The C form of the transform step (analysis/mdct_c.cpp): the integers of
// ac3_mdct_reference, in loops a compiler can vectorise.
void ac3_mdct_c(const int16_t *input, int32_t shift, int32_t *output);
