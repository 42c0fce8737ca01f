// SPDX-License-Identifier: BSD-2-Clause
// Puts the x86 forms of the search's row steps into the table when the CPU
// flags allow them.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include "bitalloc/bit_alloc.h"
#include "x86/bitalloc.h"

void ac3_bitalloc_dsp_init_x86(ac3_bitalloc_dsp *dsp, uint32_t cpu_flags) {
#if AC3KRN_SIMD_AVX2
  constexpr uint32_t kAvx2 = AC3_CPU_FLAG_SSE2 | AC3_CPU_FLAG_AVX2;
  if ((cpu_flags & kAvx2) != kAvx2) return;
  dsp->price_row = ac3_price_row_avx2;
  dsp->bap_row = ac3_bap_row_avx2;
#else
  (void)dsp;
  (void)cpu_flags;
#endif
}
#endif
