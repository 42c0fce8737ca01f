// Fixed-point 512-point MDCT: pre-rotation into 128 complex values, a
// 128-point complex FFT, post-rotation into 256 coefficients.
#pragma once

#include <cstdint>

// Q15 of a value in [-1, 1]: truncates toward zero, clamps to +-32767.
int32_t ac3_q15(float value);

// Process-wide tables, built once by the init functions below.
extern int16_t fft_cos[64];
extern int16_t fft_sin[64];
extern int16_t fft_bitrev[128];
extern int16_t mdct_tw_a[128];  // q15(-sin(2 pi (i + 1/8) / 512))
extern int16_t mdct_tw_b[128];  // q15(-cos(2 pi (i + 1/8) / 512))

// Both build their tables once per process (thread-safe); later calls return
// at once. bits must be 7.
void ac3_fft_tables_init(int32_t bits);
void ac3_mdct_tables_init();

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
// no such kernel. ac3_mdct_tables_init picks the AVX2 one where it runs.
using ac3_mdct_kernel = void (*)(const int16_t *input, int32_t shift, int32_t *output);
ac3_mdct_kernel ac3_mdct_kernel_sse2();
ac3_mdct_kernel ac3_mdct_kernel_avx2();
// The straightforward form of the same transform (rotation, fold and
// pre-rotation, ac3_fft_run, post-rotation as separate steps), kept as the
// reference ac3_mdct_forward must match bit for bit on any input.
void ac3_mdct_forward_reference(const int16_t *input, int32_t *output);
