// SPDX-License-Identifier: BSD-2-Clause
#include "dsp/dsp.h"

#include "analysis/mdct.h"
#include "simd.h"

#if AC3KRN_SIMD_SSE2 || AC3KRN_SIMD_WASM128
#include "dsp/arch.h"
#endif

// Sets the C forms first and lets the architecture's init overwrite entries afterwards, so an
// entry it leaves alone keeps its C form.
void ac3_dsp_init(ac3_dsp *dsp, uint32_t cpu_flags) {
  dsp->analyse_frame = ac3_analyse_frame;
  dsp->analysis.window = ac3_window_c;
  dsp->analysis.mdct = ac3_mdct_c;
  dsp->analysis.raw_exponents = ac3_raw_exponents;

  dsp->exponents.stage = ac3_exponent_stage_c;

  dsp->bitalloc.price_row = ac3_price_row_c;
  dsp->bitalloc.bap_row = ac3_bap_row_c;

  dsp->mantissa.quantise = ac3_quantise_block_c;
  dsp->mantissa.append = ac3_append_mantissas;

  dsp->crc.crc16 = ac3_crc16_sliced;

#if AC3KRN_SIMD_SSE2
  // Must follow the assignments above; without the SSE2 flag it returns at once and changes
  // nothing.
  ac3_dsp_init_x86(dsp, cpu_flags);
#else
  (void)cpu_flags;
#endif
#if AC3KRN_SIMD_WASM128
  ac3_dsp_init_wasm(dsp);
#endif
}
