// SPDX-License-Identifier: BSD-2-Clause
// Puts the x86 forms of the mantissa steps into the table when the CPU
// flags allow them. The SSE2 level keeps the C quantiser: written for the
// vectoriser, it beats hand-written SSE2 code (BENCHMARKS.md).
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include "bitstream/mantissa.h"
#include "x86/mantissa.h"

void ac3_mantissa_dsp_init_x86(ac3_mantissa_dsp *dsp, uint32_t cpu_flags) {
#if AC3KRN_SIMD_AVX2
  constexpr uint32_t kAvx2 = AC3_CPU_FLAG_SSE2 | AC3_CPU_FLAG_AVX2;
  if ((cpu_flags & kAvx2) != kAvx2) return;
  dsp->quantise_block = ac3_quantise_block_avx2;
  dsp->append_mantissas = ac3_append_mantissas_avx2;
#else
  (void)dsp;
  (void)cpu_flags;
#endif
}
#endif
