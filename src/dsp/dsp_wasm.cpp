// SPDX-License-Identifier: BSD-2-Clause
// Puts the WebAssembly SIMD forms into a DSP table over the C forms. Every
// engine that runs a module built with SIMD runs all of its instructions,
// so there is nothing to ask.
#include "simd.h"

#if AC3KRN_SIMD_WASM128
#include "dsp/arch.h"
#include "dsp/dsp.h"
#include "wasm/dsp_wasm.h"

void ac3_dsp_init_wasm(ac3_dsp *dsp) {
  dsp->analysis.window = ac3_window_simd128;
  dsp->analysis.mdct = ac3_mdct_simd128;
}
#endif
