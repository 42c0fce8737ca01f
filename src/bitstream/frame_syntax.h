// The fields of an AC-3 sync frame in A/52 order, except the mantissas and
// the frame end.
#pragma once

#include <cstdint>

struct ac3_encoder_state;

// Binds the state's writer to out (capacity 3840 bytes) and writes syncinfo
// and bsi; crc1 is written as 0 and placed by ac3_finish_frame.
void ac3_emit_sync_and_bsi(ac3_encoder_state *s, uint8_t *out);

// Writes audio block blk (0..5): side information, exponents, bit-allocation
// information and mantissas. Called in block order.
void ac3_emit_audio_block(ac3_encoder_state *s, const uint8_t *expstr_row,
                          const uint8_t (*coded_exp_block)[256], const uint8_t (*bap_block)[256],
                          const int32_t (*coef_block)[256], const int8_t *norm_shift_row,
                          int32_t blk);
// The same block with the reference mantissa writer
// (ac3_write_block_mantissas_reference).
void ac3_emit_audio_block_reference(ac3_encoder_state *s, const uint8_t *expstr_row,
                                    const uint8_t (*coded_exp_block)[256],
                                    const uint8_t (*bap_block)[256],
                                    const int32_t (*coef_block)[256], const int8_t *norm_shift_row,
                                    int32_t blk);
