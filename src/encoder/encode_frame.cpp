// SPDX-License-Identifier: BSD-2-Clause
// The frame loop runs the stages of one sync frame in their order on one
// ac3_frame_work. Each stage passes its part of the state and of the work
// to the functions of its module.
#include "analysis/analysis.h"
#include "bitalloc/snr_search.h"
#include "bitstream/crc.h"
#include "bitstream/frame_syntax.h"
#include "encoder/encoder.h"
#include "encoder/frame.h"
#include "exponents/exponents.h"

void ac3_stage_analyse(ac3_encoder_state *s, ac3_frame_work *w, const int16_t *samples) {
  ac3_analyse_frame(s->dsp.analysis, s->prev_samples, samples, s->stream.total_channels, w->coef,
                    w->raw_exp_then_bap, w->norm_shift);
}

// Works channel by channel over all blocks. Without an LFE, lfe_index is -1, which no ch equals,
// so each channel is then handled as full-bandwidth.
void ac3_stage_exponents(const ac3_encoder_state &s, ac3_frame_work *w) {
  const ac3_stream &st = s.stream;
  for (int32_t ch = 0; ch < st.total_channels; ++ch)
    ac3_exponent_stage(s.dsp.exponents, w->expstr, w->raw_exp_then_bap, w->coded_exp, ch,
                       ch == st.lfe_index, st.endmant[ch]);
}

int32_t ac3_stage_overhead(const ac3_encoder_state &s, const ac3_frame_work &w) {
  return ac3_frame_overhead_bits(s.stream, w.expstr, w.coded_exp);
}

// The bit allocation pointers go into raw_exp_then_bap, the array that held the raw exponents, so
// the exponent stage must have finished with them before this runs.
int32_t ac3_stage_search(const ac3_encoder_state &s, ac3_frame_work *w, int32_t overhead_bits,
                         int32_t csnroffst) {
  return ac3_snr_search(s.stream, s.dsp.bitalloc, w->coded_exp, overhead_bits, csnroffst,
                        w->raw_exp_then_bap, &w->alloc);
}

void ac3_stage_write(const ac3_encoder_state &s, ac3_frame_work *w, uint8_t *out) {
  const uint8_t(&bap)[kRows][kBins] = w->raw_exp_then_bap;
  // The writer keeps pointers into s and w, so both must stay in place while it is in use.
  w->writer.stream = &s.stream;
  w->writer.codes = &w->alloc.codes;
  w->writer.mantissa = &s.dsp.mantissa;
  ac3_emit_sync_and_bsi(&w->writer, out);
  for (int32_t b = 0; b < kBlocks; ++b) {
    // A block's channels lie in consecutive rows, so the pointer to channel 0 reaches them all:
    // block 2 starts at row 2 * 6 = 12.
    const int32_t row = ac3_row(b, 0);
    ac3_emit_audio_block(&w->writer, w->expstr[b], w->coded_exp + row, bap + row, w->coef + row,
                         w->norm_shift[b], b);
  }
}

int32_t ac3_stage_finish(const ac3_encoder_state &s, ac3_frame_work *w) {
  return ac3_finish_frame(s.dsp.crc, &w->writer.bits, s.stream.frame_words);
}

int32_t ac3_encode_sync_frame(ac3_encoder_state *s, uint8_t *out, const int16_t *samples) {
  ac3_frame_work w;
  ac3_stage_analyse(s, &w, samples);
  ac3_stage_exponents(*s, &w);
  const int32_t overhead = ac3_stage_overhead(*s, w);
  // A negative result ends the call before out is passed to any stage and leaves csnroffst at its
  // previous value.
  if (ac3_stage_search(*s, &w, overhead, s->csnroffst) < 0) return -1;
  // The next frame's search starts from this frame's coarse offset.
  s->csnroffst = w.alloc.codes.csnroffst;
  ac3_stage_write(*s, &w, out);
  s->last_spare_bits = w.alloc.spare_bits;
  // Taken before ac3_stage_finish, which gets the same bit writer through a pointer, so the count
  // is the one the write stage left.
  s->last_data_bits = ac3_bw_bits(&w.writer.bits);
  return ac3_stage_finish(*s, &w);
}
