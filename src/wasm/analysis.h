// SPDX-License-Identifier: BSD-2-Clause
// The WebAssembly SIMD forms of the analysis (wasm/analysis_init.cpp puts
// them into the table).
#pragma once

#include <cstdint>

int32_t ac3_window_simd128(const int16_t *prev, const int16_t *cur, int16_t *x);
void ac3_mdct_simd128(const int16_t *x, int32_t shift, int32_t *out);
