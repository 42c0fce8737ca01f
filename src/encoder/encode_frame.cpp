// SPDX-License-Identifier: BSD-2-Clause
// The frame loop: the stages of one sync frame in their order, each with
// the arguments it needs, on one ac3_frame_work.
#include "analysis/analysis.h"
#include "bitalloc/snr_search.h"
#include "bitstream/crc.h"
#include "bitstream/frame_syntax.h"
#include "encoder/encoder.h"
#include "encoder/frame.h"
#include "exponents/exponents.h"

int32_t ac3_encode_sync_frame(ac3_encoder_state *s, uint8_t *out, const int16_t *samples) {
  const ac3_stream &st = s->stream;
  ac3_frame_work w;
  uint8_t(&raw_exp)[kRows][kBins] = w.raw_exp_then_bap;
  uint8_t(&bap)[kRows][kBins] = w.raw_exp_then_bap;

  // 1. Analysis of every block of every channel; the history moves on here,
  //    so a frame that does not fit has still taken its samples.
  s->dsp.analyse_frame(s->dsp.analysis, s->prev_samples, samples, st.total_channels, w.coef,
                       raw_exp, w.norm_shift);
  // 2. Exponent strategies and coding, channel by channel.
  for (int32_t ch = 0; ch < st.total_channels; ++ch)
    ac3_exponent_stage(s->dsp.exponents, w.expstr, raw_exp, w.coded_exp, ch, ch == st.lfe_index,
                       st.endmant[ch]);
  // 3. The SNR offsets that fill the frame, and the bap they give.
  const int32_t overhead = ac3_frame_overhead_bits(st, w.expstr, w.coded_exp);
  if (ac3_snr_search(st, s->dsp.bitalloc, w.coded_exp, overhead, s->csnroffst, bap, &w.alloc) < 0)
    return -1;
  s->csnroffst = w.alloc.codes.csnroffst;
  // 4. syncinfo and bsi, then the six audio blocks.
  w.writer.stream = &st;
  w.writer.codes = &w.alloc.codes;
  w.writer.mantissa = &s->dsp.mantissa;
  ac3_emit_sync_and_bsi(&w.writer, out);
  for (int32_t b = 0; b < kBlocks; ++b) {
    const int32_t row = ac3_row(b, 0);
    ac3_emit_audio_block(&w.writer, w.expstr[b], w.coded_exp + row, bap + row, w.coef + row,
                         w.norm_shift[b], b);
  }
  s->last_spare_bits = w.alloc.spare_bits;
  s->last_data_bits = ac3_bw_bits(&w.writer.bits);
  // 5. Zero fill and both CRC words.
  return ac3_finish_frame(s->dsp.crc, &w.writer.bits, st.frame_words);
}
