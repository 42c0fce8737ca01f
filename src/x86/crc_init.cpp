// SPDX-License-Identifier: BSD-2-Clause
// Puts the x86 form of the CRC into the table when the CPU flags allow it.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include "bitstream/crc.h"
#include "x86/crc.h"

void ac3_crc_dsp_init_x86(ac3_crc_dsp *dsp, uint32_t cpu_flags) {
#if AC3KRN_SIMD_PCLMUL
  constexpr uint32_t kPclmul = AC3_CPU_FLAG_SSE2 | AC3_CPU_FLAG_PCLMUL;
  if ((cpu_flags & kPclmul) == kPclmul) dsp->crc16 = ac3_crc16_pclmul;
#else
  (void)dsp;
  (void)cpu_flags;
#endif
}
#endif
