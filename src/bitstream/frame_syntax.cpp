#include "bitstream/frame_syntax.h"

#include "api/setup.h"
#include "bitstream/bit_writer.h"
#include "bitstream/mantissa.h"
#include "exponents/exponents.h"

void ac3_emit_sync_and_bsi(ac3_encoder_state *s, uint8_t *out) {
  ac3_bit_writer *w = &s->writer;
  ac3_bw_start(w, out, 3840);
  ac3_bw_put(w, 16, 0x0B77);  // syncword
  ac3_bw_put(w, 16, 0);       // crc1, placed at completion
  ac3_bw_put(w, 2, s->fscod);
  ac3_bw_put(w, 6, s->frmsizecod + s->frame_words - s->frame_words_min);
  ac3_bw_put(w, 5, s->bsid);
  ac3_bw_put(w, 3, s->bsmod);
  ac3_bw_put(w, 3, s->acmod);
  if ((s->acmod & 1) && s->acmod != 1) ac3_bw_put(w, 2, 1);  // cmixlev -3 dB
  if (s->acmod & 4) ac3_bw_put(w, 2, 1);                     // surmixlev -6 dB
  if (s->acmod == 2) ac3_bw_put(w, 2, 0);                    // dsurmod
  ac3_bw_put(w, 1, s->lfeon);
  ac3_bw_put(w, 5, 31);  // dialnorm
  ac3_bw_put(w, 1, 0);   // compre
  ac3_bw_put(w, 1, 0);   // langcode
  ac3_bw_put(w, 1, 0);   // audprodie
  ac3_bw_put(w, 1, 0);   // copyrightb
  ac3_bw_put(w, 1, 1);   // origbs
  ac3_bw_put(w, 1, 0);   // timecod1e
  ac3_bw_put(w, 1, 0);   // timecod2e
  ac3_bw_put(w, 1, 0);   // addbsie
}

namespace {
void put_exponents(ac3_bit_writer *w, const uint8_t *e, int32_t endmant, int32_t strategy) {
  const int32_t h = strategy == kExpD15 ? 1 : strategy == kExpD25 ? 2 : 4;
  const int32_t groups = ac3_exp_groups(endmant, strategy);
  ac3_bw_put(w, 4, e[0]);
  int32_t prev = e[0];
  for (int32_t g = 0, i = 1; g < groups; ++g, i += 3 * h) {
    const int32_t e1 = e[i], e2 = e[i + h], e3 = e[i + 2 * h];
    ac3_bw_put(w, 7, 25 * (e1 - prev + 2) + 5 * (e2 - e1 + 2) + (e3 - e2 + 2));
    prev = e3;
  }
}
}  // namespace

namespace {
// Everything of audio block blk before the mantissas.
void emit_block_side_info(ac3_encoder_state *s, const uint8_t *expstr_row,
                          const uint8_t (*coded_exp_block)[256], int32_t blk) {
  ac3_bit_writer *w = &s->writer;
  const int32_t nfchans = s->nfchans;
  const bool first = blk == 0;
  for (int32_t ch = 0; ch < nfchans; ++ch) ac3_bw_put(w, 1, 0);  // blksw: long blocks
  for (int32_t ch = 0; ch < nfchans; ++ch) ac3_bw_put(w, 1, 1);  // dithflag
  ac3_bw_put(w, 1, 0);                                           // dynrnge
  ac3_bw_put(w, 1, first);                                       // cplstre
  if (first) ac3_bw_put(w, 1, 0);                                // cplinu
  if (s->acmod == 2) {
    ac3_bw_put(w, 1, first);         // rematstr
    if (first) ac3_bw_put(w, 4, 0);  // rematflg of the four bands
  }
  for (int32_t ch = 0; ch < nfchans; ++ch) ac3_bw_put(w, 2, expstr_row[ch]);
  if (s->lfeon) ac3_bw_put(w, 1, expstr_row[s->lfe_index]);
  for (int32_t ch = 0; ch < nfchans; ++ch)
    if (expstr_row[ch] != kExpReuse) ac3_bw_put(w, 6, s->chbwcod[ch]);
  for (int32_t ch = 0; ch < s->total_channels; ++ch) {
    if (expstr_row[ch] == kExpReuse) continue;
    put_exponents(w, coded_exp_block[ch], s->endmant[ch], expstr_row[ch]);
    if (ch != s->lfe_index) ac3_bw_put(w, 2, 0);  // gainrng
  }
  ac3_bw_put(w, 1, first);  // baie
  if (first) {
    ac3_bw_put(w, 2, s->sdcycod);
    ac3_bw_put(w, 2, s->fdcycod);
    ac3_bw_put(w, 2, s->sgaincod);
    ac3_bw_put(w, 2, s->dbpbcod);
    ac3_bw_put(w, 3, s->floorcod);
  }
  ac3_bw_put(w, 1, first);  // snroffste
  if (first) {
    ac3_bw_put(w, 6, s->csnroffst);
    for (int32_t ch = 0; ch < s->total_channels; ++ch) {
      ac3_bw_put(w, 4, s->fsnroffst[ch]);
      ac3_bw_put(w, 3, s->fgaincod[ch]);
    }
  }
  ac3_bw_put(w, 1, 0);  // deltbaie
  ac3_bw_put(w, 1, 0);  // skiple
}
}  // namespace

void ac3_emit_audio_block(ac3_encoder_state *s, const uint8_t *expstr_row,
                          const uint8_t (*coded_exp_block)[256], const uint8_t (*bap_block)[256],
                          const int32_t (*coef_block)[256], const int8_t *norm_shift_row,
                          int32_t blk) {
  emit_block_side_info(s, expstr_row, coded_exp_block, blk);
  ac3_write_block_mantissas(s, coded_exp_block, bap_block, coef_block, norm_shift_row);
}

void ac3_emit_audio_block_reference(ac3_encoder_state *s, const uint8_t *expstr_row,
                                    const uint8_t (*coded_exp_block)[256],
                                    const uint8_t (*bap_block)[256],
                                    const int32_t (*coef_block)[256], const int8_t *norm_shift_row,
                                    int32_t blk) {
  emit_block_side_info(s, expstr_row, coded_exp_block, blk);
  ac3_write_block_mantissas_reference(s, coded_exp_block, bap_block, coef_block, norm_shift_row);
}
