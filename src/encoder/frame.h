// SPDX-License-Identifier: BSD-2-Clause
// One frame of the encoder: the work arrays of the frame loop, which live on
// the caller's stack (about 65 KiB), and the stages that the loop runs on
// them in order. The benchmarks and the equivalence tests call the same
// stages to time them or to take their results.
#pragma once

#include <cstdint>

#include "bitalloc/snr_search.h"
#include "bitstream/frame_syntax.h"
#include "common/constants.h"
#include "encoder/encoder.h"

// The rows start on 32-byte boundaries, as the SIMD forms like them.
struct ac3_frame_work {
  alignas(32) int32_t coef[kRows][kBins];  // transform coefficients
  // One area holds the raw exponents until the exponent stage is done, then
  // the bap of the chosen allocation. The search writes the first bap after
  // the last raw exponent is read.
  alignas(32) uint8_t raw_exp_then_bap[kRows][kBins];
  alignas(32) uint8_t coded_exp[kRows][kBins];  // exponents as transmitted
  uint8_t expstr[kBlocks][kMaxChannels];        // exponent strategies
  int8_t norm_shift[kBlocks][kMaxChannels];
  ac3_search_result alloc;  // the codes and spare bits of the chosen allocation
  ac3_frame_writer writer;
};

// 1. Analyses every block of every channel into coef, the raw exponents and
//    norm_shift, with the analysis forms of the encoder's table. The sample
//    history moves on here, so a frame that does not fit has still taken
//    its samples.
void ac3_stage_analyse(ac3_encoder_state *s, ac3_frame_work *w, const int16_t *samples);

// 2. Chooses the exponent strategies and codes the exponents, channel by
//    channel. Merges the raw exponents in place.
void ac3_stage_exponents(const ac3_encoder_state &s, ac3_frame_work *w);

// 3. Returns the bits the frame spends outside the mantissas.
int32_t ac3_stage_overhead(const ac3_encoder_state &s, const ac3_frame_work &w);

// 4. Searches the SNR offsets that fill the frame, starting from the coarse
//    offset csnroffst, and writes the bap they give over the raw exponents
//    and the codes into alloc. Returns 0, or -1 when no offset fits.
int32_t ac3_stage_search(const ac3_encoder_state &s, ac3_frame_work *w, int32_t overhead_bits,
                         int32_t csnroffst);

// 5. Binds the writer to out and writes syncinfo, bsi and the six audio
//    blocks.
void ac3_stage_write(const ac3_encoder_state &s, ac3_frame_work *w, uint8_t *out);

// 6. Zero-fills the rest of the frame, places both CRC words and returns the
//    frame length in bytes.
int32_t ac3_stage_finish(const ac3_encoder_state &s, ac3_frame_work *w);
