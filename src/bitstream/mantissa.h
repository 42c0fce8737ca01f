// SPDX-License-Identifier: BSD-2-Clause
// The mantissas of one block. They are quantised by bap, the codes of bap 1,
// 2 and 4 are grouped across the channels of the block, and the codes are
// written to the frame.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bitstream/bit_writer.h"
#include "common/constants.h"
#include "common/fixed_point.h"
#include "common/lanes.h"

// The mantissa is coef * 2^shift with 24 fraction bits. Only zero
// coefficients come with shifts above 23, so limiting the shift to 31
// changes no result and keeps it defined.
inline int32_t ac3_mantissa_scale(int32_t coef, int32_t shift) {
  return shift >= 0 ? ac3_shl(coef, std::min(shift, 31)) : ac3_shr(coef, std::min(-shift, 31));
}

// Returns the code 0 .. levels - 1 (levels 3, 5, 7, 11, 15), in which
// (levels - 1) / 2 stands for zero. Magnitudes of one or more saturate.
inline int32_t ac3_quantize_symmetric(int32_t coef, int32_t levels, int32_t shift) {
  const int32_t x = ac3_mantissa_scale(coef < 0 ? -coef : coef, shift);
  const int32_t t = std::min(ac3_shr(ac3_shr(x * levels, 24) + 1, 1), (levels - 1) / 2);
  return coef >= 0 ? (levels >> 1) + t : (levels >> 1) - t;
}

// Returns the low `bits` bits of the two's-complement code of a uniform
// quantiser, saturated to -2^(bits-1) .. 2^(bits-1) - 1.
inline int32_t ac3_quantize_asymmetric(int32_t coef, int32_t shift, int32_t bits) {
  const int32_t x = ac3_mantissa_scale(coef, shift + bits - 24);
  const int32_t half = 1 << (bits - 1);
  const int32_t v = std::clamp(ac3_shr(x + 1, 1), -half, half - 1);
  return v & ((1 << bits) - 1);
}

// One block's mantissas to be written: rows of kBins per channel. The
// quantiser shift of bin k of channel ch is exp[ch][k] - norm_shift[ch] + 1:
// the exponents are sent one lower than the transform's level, so that a
// decoder reads every coefficient at its true level.
struct ac3_mantissa_block {
  const int32_t (*coef)[kBins];
  const uint8_t (*exp)[kBins];
  const uint8_t (*bap)[kBins];
  const int8_t *norm_shift;
  int32_t channels;
  const int32_t *endmant;
};

// Returns the bins of a row that the quantiser writes: the bins below
// endmant and those after it up to the end of their group of eight (at most
// the whole row), so that a form may read the codes of a row eight bins at a
// time.
constexpr int32_t ac3_mantissa_row_span(int32_t endmant) {
  return std::min(kBins, (endmant & ~7) + 8);
}

// The mantissa entries of the DSP table (dsp/dsp.h). An entry fn holds one
// of the forms ac3_fn_c (the C form) or ac3_fn_avx2.
struct ac3_mantissa_dsp {
  // Quantises the block into the code width and value of every bin, at
  // ch * kBins + k, as they are appended to the stream. A group code of bap
  // 1, 2 or 4 stands at its first member: a group runs on across the
  // channels of the block, and an unfinished one counts its missing members
  // as 0. Bins of bap 0 and the members folded into a group get width 0 and
  // value 0. Writes bins 0 .. ac3_mantissa_row_span(endmant[ch]) - 1 of
  // every channel, those from endmant on with width 0 and value 0, and reads
  // whole rows.
  void (*quantise_block)(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value);
  // Appends the codes of bins 0 .. endmant[ch] - 1 of every channel in
  // stream order, each value (below 2^width) in its width. Width 0 appends
  // nothing. May read width and value up to the row span of endmant.
  void (*append_mantissas)(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value,
                           int32_t channels, const int32_t *endmant);
};

// Fills the entries for the CPU flags: the C forms, then the x86 forms the
// flags allow (ac3_mantissa_dsp_init_x86, in x86/mantissa_init.cpp, called
// where the build has them).
void ac3_mantissa_dsp_init(ac3_mantissa_dsp *dsp, uint32_t cpu_flags);
void ac3_mantissa_dsp_init_x86(ac3_mantissa_dsp *dsp, uint32_t cpu_flags);

// The step-by-step quantiser works one bin at a time. checkasm checks every
// other form against it.
void ac3_quantise_block_reference(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value);

// The quantiser for the vectoriser (bitstream/mantissa_lanes.cpp) gives the
// same codes in loops of a fixed number of bins without a branch per bin. It
// expects coefficients below 2^17 in magnitude with |coef| 2^shift below
// 2^27, as the analysis and the exponent stage make them. It may also write
// the bins from the row span to the next multiple of 16 (within the row).
// The C form is this form where the target has vector lanes
// (common/lanes.h), else the step-by-step form.
void ac3_quantise_block_lanes(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value);
inline constexpr void (*ac3_quantise_block_c)(const ac3_mantissa_block &, uint8_t *,
                                              uint16_t *) = AC3KRN_VECTOR_LANES
                                                                ? ac3_quantise_block_lanes
                                                                : ac3_quantise_block_reference;

// The step-by-step appending calls ac3_bw_put once per code. checkasm checks
// every other form against it.
void ac3_append_mantissas_reference(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value,
                                    int32_t channels, const int32_t *endmant);
// The C form of the appending (bitstream/mantissa.cpp) lists the bins with a
// code first, then appends their codes four at a time. Every target runs it.
void ac3_append_mantissas_c(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value,
                            int32_t channels, const int32_t *endmant);

// Quantises and writes the mantissas of all channels of one block with the
// forms of dsp.
void ac3_write_block_mantissas(const ac3_mantissa_dsp &dsp, ac3_bit_writer *w,
                               const ac3_mantissa_block &in);
