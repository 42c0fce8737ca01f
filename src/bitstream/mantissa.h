// SPDX-License-Identifier: BSD-2-Clause
// Mantissa quantisation by bap, grouping of bap 1, 2 and 4 codes across the
// channels of a block, and the writing of one block's mantissas.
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

// Code 0 .. levels - 1 (levels 3, 5, 7, 11, 15); (levels - 1) / 2 is zero.
// Magnitudes of one or more saturate.
inline int32_t ac3_quantize_symmetric(int32_t coef, int32_t levels, int32_t shift) {
  const int32_t x = ac3_mantissa_scale(coef < 0 ? -coef : coef, shift);
  const int32_t t = std::min(ac3_shr(ac3_shr(x * levels, 24) + 1, 1), (levels - 1) / 2);
  return coef >= 0 ? (levels >> 1) + t : (levels >> 1) - t;
}

// Low `bits` bits of the two's-complement code of a uniform quantiser,
// saturated to -2^(bits-1) .. 2^(bits-1) - 1.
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

// Bins of a row that the quantiser writes: endmant and the bins after it up
// to the end of their group of eight (at most the whole row), so that a form
// may read the codes of a row eight bins at a time.
constexpr int32_t ac3_mantissa_row_span(int32_t endmant) {
  return std::min(kBins, (endmant & ~7) + 8);
}

// The mantissa steps that have forms per instruction set (see dsp/dsp.h).
struct ac3_mantissa_dsp {
  // Quantises the block into the code width and value of every bin, at
  // ch * kBins + k, as they are appended to the stream: a group code of bap
  // 1, 2 or 4 at its first member (a group runs on across the channels of
  // the block; an unfinished one counts its missing members as 0), width 0
  // and value 0 for bap 0 and for the members folded into a group. Writes
  // bins 0 .. ac3_mantissa_row_span(endmant[ch]) - 1 of every channel, those
  // from endmant on with width 0 and value 0; reads whole rows.
  void (*quantise)(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value);
  // Appends the codes of bins 0 .. endmant[ch] - 1 of every channel in
  // stream order, each value (below 2^width) in its width, width 0 giving
  // nothing. May read width and value up to the row span of endmant.
  void (*append)(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value, int32_t channels,
                 const int32_t *endmant);
};
// The quantiser step by step, one bin at a time: the reference of every
// other form.
void ac3_quantise_block_reference(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value);

// The quantiser for the vectoriser (bitstream/mantissa_lanes.cpp): the same
// codes in loops of a fixed number of bins without a branch per bin, for
// coefficients below 2^17 in magnitude with |coef| 2^shift below 2^27 (as
// the analysis and the exponent stage make them). It may write the bins
// from the row span to the next multiple of 16 (within the row) as well.
// The table's C form is it where the target has vector lanes
// (common/lanes.h), else the step-by-step form.
void ac3_quantise_block_lanes(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value);
inline constexpr void (*ac3_quantise_block_c)(const ac3_mantissa_block &, uint8_t *,
                                              uint16_t *) = AC3KRN_VECTOR_LANES
                                                                ? ac3_quantise_block_lanes
                                                                : ac3_quantise_block_reference;

// The appending step one ac3_bw_put per code: the reference of every other
// form.
void ac3_append_mantissas_reference(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value,
                                    int32_t channels, const int32_t *endmant);
// The C form of the appending step (bitstream/mantissa.cpp): the bins with a
// code listed first, then their codes appended four at a time.
void ac3_append_mantissas(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value,
                          int32_t channels, const int32_t *endmant);

// Quantises and writes the mantissas of all channels of one block.
void ac3_write_block_mantissas(const ac3_mantissa_dsp &dsp, ac3_bit_writer *w,
                               const ac3_mantissa_block &in);
