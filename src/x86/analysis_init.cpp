// SPDX-License-Identifier: BSD-2-Clause
// Puts the x86 forms of the analysis into the table: the SSE2 forms over
// the C forms, then the AVX2 forms, as far as the CPU flags allow.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include "analysis/analysis.h"
#include "x86/analysis.h"

void ac3_analysis_dsp_init_x86(ac3_analysis_dsp *dsp, uint32_t cpu_flags) {
  if (!(cpu_flags & AC3_CPU_FLAG_SSE2)) return;
  dsp->window = ac3_window_sse2;
  dsp->mdct = ac3_mdct_sse2;
  // The raw exponents keep their C form at this level: written for the
  // vectoriser, it beats hand-written SSE2 code (BENCHMARKS.md).
#if AC3KRN_SIMD_AVX2
  if (!(cpu_flags & AC3_CPU_FLAG_AVX2)) return;
  dsp->analyse_frame = ac3_analyse_frame_avx2;
  dsp->window = ac3_window_avx2;
  dsp->mdct = ac3_mdct_avx2;
  dsp->raw_exponents = ac3_raw_exponents_avx2;
#endif
}
#endif
