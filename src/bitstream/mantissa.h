// Mantissa quantisation by bap, grouping of bap 1, 2 and 4 codes across the
// channels of a block, and the writing of one block's mantissas.
#pragma once

#include <cstdint>

struct ac3_encoder_state;

// Marks a mantissa folded into an earlier group code.
inline constexpr int16_t kGroupMarker = 128;

// Code 0 .. levels - 1 (levels 3, 5, 7, 11, 15); (levels - 1) / 2 is zero.
// The mantissa is coef * 2^shift with 24 fraction bits; magnitudes of one or
// more saturate.
int32_t ac3_quantize_symmetric(int32_t coef, int32_t levels, int32_t shift);

// Low `bits` bits of the two's-complement code of a uniform quantiser,
// saturated to -2^(bits-1) .. 2^(bits-1) - 1.
int32_t ac3_quantize_asymmetric(int32_t coef, int32_t shift, int32_t bits);

// Quantises and writes the mantissas of all channels of one block.
void ac3_write_block_mantissas(ac3_encoder_state *s, const uint8_t (*coded_exp_block)[256],
                               const uint8_t (*bap_block)[256], const int32_t (*coef_block)[256],
                               const int8_t *norm_shift_row);
// The writers behind ac3_write_block_mantissas, so that tests can check each
// one whatever this CPU would choose: one with a list and a loop per
// quantiser class (SSE2 or scalar), and one that quantises every bin with
// AVX2 (null where the build or the CPU has no AVX2).
using ac3_mantissa_writer = void (*)(ac3_encoder_state *s, const uint8_t (*coded_exp_block)[256],
                                     const uint8_t (*bap_block)[256],
                                     const int32_t (*coef_block)[256],
                                     const int8_t *norm_shift_row);
ac3_mantissa_writer ac3_mantissa_writer_lists();
ac3_mantissa_writer ac3_mantissa_writer_avx2();
// The straightforward form of the above (all codes of the block first, then
// one write per code), kept as the reference the fast one must match.
void ac3_write_block_mantissas_reference(ac3_encoder_state *s,
                                         const uint8_t (*coded_exp_block)[256],
                                         const uint8_t (*bap_block)[256],
                                         const int32_t (*coef_block)[256],
                                         const int8_t *norm_shift_row);
