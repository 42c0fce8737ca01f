// SPDX-License-Identifier: BSD-2-Clause
#include "bitstream/frame_syntax.h"

#include "bitstream/crc.h"
#include "exponents/exponents.h"

namespace {
// Where the fields go: into the bit writer, or into a count of their bits.
// Both run the same field code below, so the count is the frame's own.
struct WriteFields {
  ac3_bit_writer *w;
  void put(int32_t n, uint32_t value) { ac3_bw_put(w, n, value); }
};
struct CountFields {
  int32_t bits = 0;
  void put(int32_t n, uint32_t) { bits += n; }
};

template <class Out>
void sync_and_bsi(Out &out, const ac3_stream &s) {
  out.put(16, 0x0B77);  // syncword
  out.put(16, 0);       // crc1, placed at completion
  out.put(2, s.fscod);
  out.put(6, s.frmsizecod + s.frame_words - s.frame_words_min);
  out.put(5, s.bsid);
  out.put(3, s.bsmod);
  out.put(3, s.acmod);
  if ((s.acmod & 1) && s.acmod != 1) out.put(2, 1);  // cmixlev -3 dB
  if (s.acmod & 4) out.put(2, 1);                    // surmixlev -6 dB
  if (s.acmod == 2) out.put(2, 0);                   // dsurmod
  out.put(1, s.lfeon);
  out.put(5, 31);  // dialnorm
  out.put(1, 0);   // compre
  out.put(1, 0);   // langcode
  out.put(1, 0);   // audprodie
  out.put(1, 0);   // copyrightb
  out.put(1, 1);   // origbs
  out.put(1, 0);   // timecod1e
  out.put(1, 0);   // timecod2e
  out.put(1, 0);   // addbsie
}

// The absolute first exponent, then groups of three differentials.
template <class Out>
void exponents(Out &out, const uint8_t *e, int32_t endmant, int32_t strategy) {
  const int32_t h = ac3_exp_group_size(strategy);
  const int32_t groups = ac3_exp_groups(endmant, strategy);
  out.put(4, e[0]);
  int32_t prev = e[0];
  // The 7-bit code of the group whose exponents start at e[i].
  auto code = [&](int32_t i) {
    const int32_t e1 = e[i], e2 = e[i + h], e3 = e[i + 2 * h];
    const int32_t c = 25 * (e1 - prev + 2) + 5 * (e2 - e1 + 2) + (e3 - e2 + 2);
    prev = e3;
    return static_cast<uint32_t>(c);
  };
  // Four codes are put as one field of 28 bits: the same bits with a
  // quarter of the writer's steps.
  int32_t g = 0, i = 1;
  for (; g + 4 <= groups; g += 4, i += 12 * h) {
    uint32_t four = code(i);
    four = four << 7 | code(i + 3 * h);
    four = four << 7 | code(i + 6 * h);
    four = four << 7 | code(i + 9 * h);
    out.put(28, four);
  }
  for (; g < groups; ++g, i += 3 * h) out.put(7, code(i));
}

// Everything of audio block blk before the mantissas.
template <class Out>
void side_info(Out &out, const ac3_stream &s, const ac3_ba_codes &c, const uint8_t *expstr_row,
               const uint8_t (*coded_exp_block)[kBins], int32_t blk) {
  const int32_t nfchans = s.nfchans;
  const bool first = blk == 0;
  // blksw 0 (long blocks) and dithflag 1 of every channel, as one field.
  out.put(2 * nfchans, (1u << nfchans) - 1);
  out.put(1, 0);             // dynrnge
  out.put(1, first);         // cplstre
  if (first) out.put(1, 0);  // cplinu
  if (s.acmod == 2) {
    out.put(1, first);         // rematstr
    if (first) out.put(4, 0);  // rematflg of the four bands
  }
  // chexpstr of every channel, as one field.
  uint32_t chexpstr = 0;
  for (int32_t ch = 0; ch < nfchans; ++ch) chexpstr = chexpstr << 2 | expstr_row[ch];
  out.put(2 * nfchans, chexpstr);
  if (s.lfeon) out.put(1, expstr_row[s.lfe_index]);
  for (int32_t ch = 0; ch < nfchans; ++ch)
    if (expstr_row[ch] != kExpReuse) out.put(6, s.chbwcod[ch]);
  for (int32_t ch = 0; ch < s.total_channels; ++ch) {
    if (expstr_row[ch] == kExpReuse) continue;
    exponents(out, coded_exp_block[ch], s.endmant[ch], expstr_row[ch]);
    if (ch != s.lfe_index) out.put(2, 0);  // gainrng
  }
  out.put(1, first);  // baie
  if (first) {
    out.put(2, c.sdcycod);
    out.put(2, c.fdcycod);
    out.put(2, c.sgaincod);
    out.put(2, c.dbpbcod);
    out.put(3, c.floorcod);
  }
  out.put(1, first);  // snroffste
  if (first) {
    out.put(6, c.csnroffst);
    // fsnroffst and fgaincod of each channel, as one field.
    for (int32_t ch = 0; ch < s.total_channels; ++ch)
      out.put(7, static_cast<uint32_t>(c.fsnroffst[ch]) << 3 | c.fgaincod[ch]);
  }
  out.put(2, 0);  // deltbaie, skiple
}
}  // namespace

void ac3_emit_sync_and_bsi(ac3_frame_writer *fw, uint8_t *out) {
  ac3_bw_start(&fw->bits, out, AC3_KRN_MAX_FRAME_BYTES);
  WriteFields w{&fw->bits};
  sync_and_bsi(w, *fw->stream);
}

void ac3_emit_audio_block(ac3_frame_writer *fw, const uint8_t *expstr_row,
                          const uint8_t (*coded_exp_block)[kBins],
                          const uint8_t (*bap_block)[kBins], const int32_t (*coef_block)[kBins],
                          const int8_t *norm_shift_row, int32_t blk) {
  const ac3_stream &s = *fw->stream;
  WriteFields w{&fw->bits};
  side_info(w, s, *fw->codes, expstr_row, coded_exp_block, blk);
  const ac3_mantissa_block block{coef_block,     coded_exp_block,  bap_block,
                                 norm_shift_row, s.total_channels, s.endmant};
  ac3_write_block_mantissas(*fw->mantissa, &fw->bits, block);
}

int32_t ac3_frame_overhead_bits(const ac3_stream &s, const uint8_t (*expstr)[kMaxChannels],
                                const uint8_t (*coded_exp)[kBins]) {
  CountFields count;
  const ac3_ba_codes codes{};  // the values do not change the count
  sync_and_bsi(count, s);
  for (int32_t b = 0; b < kBlocks; ++b)
    side_info(count, s, codes, expstr[b], coded_exp + ac3_row(b, 0), b);
  return count.bits + kFrameEndBits;
}
