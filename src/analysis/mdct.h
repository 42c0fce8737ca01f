// Fixed-point 512-point MDCT: pre-rotation into 128 complex values, a
// 128-point complex FFT, post-rotation into 256 coefficients.
#pragma once

#include <cstdint>

// In place, on 2^bits complex values stored as (re, im) int16 pairs; the
// result is the forward DFT divided by 2^bits. bits must be 7.
void ac3_fft_run(int32_t bits, int16_t *data);

// 512 samples in -32767..32767 (only read) to 256 coefficients.
void ac3_mdct_forward(const int16_t *input, int32_t *output);
// The same transform of the block x[n] << shift (0 <= shift <= 15, the low
// 16 bits kept, as the normalisation stores them), without writing the
// shifted block anywhere.
void ac3_mdct_forward_shifted(const int16_t *input, int32_t shift, int32_t *output);
// The kernels behind ac3_mdct_forward_shifted, so that tests can check each
// one whatever this CPU would choose: null where the build or the CPU has
// no such kernel.
using ac3_mdct_kernel = void (*)(const int16_t *input, int32_t shift, int32_t *output);
ac3_mdct_kernel ac3_mdct_kernel_sse2();
ac3_mdct_kernel ac3_mdct_kernel_avx2();
// The straightforward form of the same transform (rotation, fold and
// pre-rotation, ac3_fft_run, post-rotation as separate steps), kept as the
// reference ac3_mdct_forward must match bit for bit on any input.
void ac3_mdct_forward_reference(const int16_t *input, int32_t *output);
