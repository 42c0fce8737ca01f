// SPDX-License-Identifier: BSD-2-Clause
// Puts the x86 form of the exponent stage into the table when the CPU flags
// allow it.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include "exponents/exponents.h"
#include "x86/exponents.h"

void ac3_exponent_dsp_init_x86(ac3_exponent_dsp *dsp, uint32_t cpu_flags) {
  if (!(cpu_flags & AC3_CPU_FLAG_SSE2)) return;
  dsp->exponent_stage = ac3_exponent_stage_sse2;
}
#endif
