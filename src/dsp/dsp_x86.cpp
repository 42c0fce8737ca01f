// SPDX-License-Identifier: BSD-2-Clause
// Puts the x86 forms into a DSP table: SSE2 over the C forms, then PCLMUL
// and AVX2 over those, each as far as the CPU flags allow.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include "dsp/arch.h"
#include "dsp/cpu.h"
#include "dsp/dsp.h"
#include "x86/dsp_x86.h"

void ac3_dsp_init_x86(ac3_dsp *dsp, uint32_t cpu_flags) {
  if (!(cpu_flags & AC3_CPU_FLAG_SSE2)) return;
  dsp->analysis.window = ac3_window_sse2;
  dsp->analysis.mdct = ac3_mdct_sse2;
  // The raw exponents and the mantissa quantiser keep their C forms here:
  // written for the vectoriser, they run faster on SSE2 than hand-written
  // SSE2 forms did (checkasm --bench).
  dsp->exponents.stage = ac3_exponent_stage_sse2;

#if AC3KRN_SIMD_PCLMUL
  if (cpu_flags & AC3_CPU_FLAG_PCLMUL) dsp->crc.crc16 = ac3_crc16_pclmul;
#endif

#if AC3KRN_SIMD_AVX2
  if (!(cpu_flags & AC3_CPU_FLAG_AVX2)) return;
  dsp->analyse_frame = ac3_analyse_frame_avx2;
  dsp->analysis.window = ac3_window_avx2;
  dsp->analysis.mdct = ac3_mdct_avx2;
  dsp->analysis.raw_exponents = ac3_raw_exponents_avx2;
  dsp->bitalloc.price_row = ac3_price_row_avx2;
  dsp->bitalloc.bap_row = ac3_bap_row_avx2;
  dsp->mantissa.quantise = ac3_quantise_block_avx2;
  dsp->mantissa.append = ac3_append_mantissas_avx2;
#endif
}
#endif
