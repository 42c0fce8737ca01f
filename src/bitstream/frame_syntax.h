// SPDX-License-Identifier: BSD-2-Clause
// The fields of an AC-3 sync frame in A/52 order, except the frame end
// (bitstream/crc.h), and the count of the bits they take.
#pragma once

#include <cstdint>

#include "bitalloc/bit_alloc.h"
#include "bitstream/bit_writer.h"
#include "bitstream/mantissa.h"
#include "common/constants.h"
#include "common/stream.h"

// What writing a frame needs: the writer, bound by ac3_emit_sync_and_bsi,
// the stream settings, the bit-allocation codes of the frame and the
// mantissa quantiser.
struct ac3_frame_writer {
  ac3_bit_writer bits;
  const ac3_stream *stream;
  const ac3_ba_codes *codes;
  const ac3_mantissa_dsp *mantissa;
};

// Binds the writer to out (capacity AC3_KRN_MAX_FRAME_BYTES) and writes
// syncinfo and bsi; crc1 is written as 0 and placed by ac3_finish_frame.
void ac3_emit_sync_and_bsi(ac3_frame_writer *fw, uint8_t *out);

// Writes audio block blk (0..5): side information, exponents, bit-allocation
// information and mantissas. The block's rows are those of channel ch at
// [ch]; expstr_row and norm_shift_row hold one entry per channel. Called in
// block order.
void ac3_emit_audio_block(ac3_frame_writer *fw, const uint8_t *expstr_row,
                          const uint8_t (*coded_exp_block)[kBins],
                          const uint8_t (*bap_block)[kBins], const int32_t (*coef_block)[kBins],
                          const int8_t *norm_shift_row, int32_t blk);

// The bits a frame with these exponent strategies and coded exponents
// spends outside the mantissas: every field the two functions above write
// except the mantissas, counted by the same code that writes them, plus the
// frame end (kFrameEndBits).
int32_t ac3_frame_overhead_bits(const ac3_stream &s, const uint8_t (*expstr)[kMaxChannels],
                                const uint8_t (*coded_exp)[kBins]);
