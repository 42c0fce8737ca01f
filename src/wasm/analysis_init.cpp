// SPDX-License-Identifier: BSD-2-Clause
// Puts the WebAssembly SIMD forms of the analysis into the table over the C
// forms. Every engine that runs a module built with SIMD runs all of its
// instructions, so there is nothing to ask.
#include "simd.h"

#if AC3KRN_SIMD_WASM128
#include "analysis/analysis.h"
#include "wasm/analysis.h"

void ac3_analysis_dsp_init_wasm(ac3_analysis_dsp *dsp) {
  dsp->window = ac3_window_simd128;
  dsp->mdct = ac3_mdct_simd128;
}
#endif
