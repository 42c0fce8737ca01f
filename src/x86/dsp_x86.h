// SPDX-License-Identifier: BSD-2-Clause
// The x86 forms of the DSP functions, which dsp/dsp_x86.cpp puts into a DSP
// table. Each form lives in a file of its instruction set (*_sse2.cpp,
// *_avx2.cpp); AVX2 code is compiled for that target function by function
// (AC3_TARGET_AVX2), so that nothing of it can run on a CPU without AVX2.
#pragma once

#include <cstdint>

#include "analysis/analysis.h"
#include "bitalloc/bit_alloc.h"
#include "bitstream/crc.h"
#include "bitstream/mantissa.h"
#include "common/constants.h"

#define AC3_TARGET_AVX2 __attribute__((target("avx2,popcnt,bmi,bmi2")))
#define AC3_TARGET_PCLMUL __attribute__((target("pclmul,ssse3")))

// dsp/dsp.h: the analysis of a whole frame (C form ac3_analyse_frame)
void ac3_analyse_frame_avx2(const ac3_analysis_dsp &dsp, int16_t (*history)[kBins],
                            const int16_t *samples, int32_t channels, int32_t (*coef)[kBins],
                            uint8_t (*raw_exp)[kBins], int8_t (*norm_shift)[kMaxChannels]);

// analysis/analysis.h: ac3_analysis_dsp
int32_t ac3_window_sse2(const int16_t *prev, const int16_t *cur, int16_t *x);
int32_t ac3_window_avx2(const int16_t *prev, const int16_t *cur, int16_t *x);
void ac3_mdct_sse2(const int16_t *x, int32_t shift, int32_t *coef);
void ac3_mdct_avx2(const int16_t *x, int32_t shift, int32_t *coef);
void ac3_raw_exponents_avx2(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);

// exponents/exponents.h: ac3_exponent_dsp
int32_t ac3_exponent_stage_sse2(uint8_t (*expstr)[kMaxChannels], uint8_t (*raw_exp)[kBins],
                                uint8_t (*coded_exp)[kBins], int32_t ch, int lfe, int32_t endmant);

// bitalloc/bit_alloc.h: ac3_bitalloc_dsp
uint64_t ac3_price_row_avx2(const ac3_row_levels *row, int32_t end, int32_t csnroffst,
                            int32_t fsnroffst);
void ac3_bap_row_avx2(const ac3_row_levels *row, int32_t end, int32_t csnroffst, int32_t fsnroffst,
                      uint8_t *bap);

// bitstream/crc.h: ac3_crc_dsp
uint16_t ac3_crc16_pclmul(uint16_t crc, const uint8_t *data, int32_t length);

// bitstream/mantissa.h: ac3_mantissa_dsp
void ac3_quantise_block_avx2(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value);
void ac3_append_mantissas_avx2(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value,
                               int32_t channels, const int32_t *endmant);
