// SPDX-License-Identifier: BSD-2-Clause
// The x86 forms of the analysis entries (analysis/analysis.h), which
// x86/analysis_init.cpp puts into the table. Each lives in a file of its
// instruction set: x86/analysis_sse2.cpp, analysis_avx2.cpp, mdct_sse2.cpp
// and mdct_avx2.cpp.
#pragma once

#include <cstdint>

#include "analysis/analysis.h"
#include "common/constants.h"

void ac3_analyse_frame_avx2(const ac3_analysis_dsp &dsp, int16_t (*history)[kBins],
                            const int16_t *samples, int32_t channels, int32_t (*coef)[kBins],
                            uint8_t (*raw_exp)[kBins], int8_t (*norm_shift)[kMaxChannels]);
int32_t ac3_window_sse2(const int16_t *prev, const int16_t *cur, int16_t *x);
int32_t ac3_window_avx2(const int16_t *prev, const int16_t *cur, int16_t *x);
void ac3_mdct_sse2(const int16_t *x, int32_t shift, int32_t *coef);
void ac3_mdct_avx2(const int16_t *x, int32_t shift, int32_t *coef);
void ac3_raw_exponents_avx2(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);
