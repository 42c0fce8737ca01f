#include "bitalloc/snr_search.h"

#include <cstring>

#include "api/handle.h"
#include "api/setup.h"
#include "bitalloc/bit_alloc.h"
#include "bitalloc/fast_search.h"
#include "bitalloc/tables.h"
#include "exponents/exponents.h"

namespace {
// Bits that cmixlev, surmixlev and dsurmod add to bsi, by acmod.
constexpr int32_t acmod_bsi_bits[8] = {0, 0, 2, 2, 2, 4, 2, 4};

inline int32_t snr_offset(int32_t c, int32_t f) { return (c - 15) * 64 + f * 4; }
}  // namespace

void (*ac3_snr_trial_observer)(int32_t, int32_t, int32_t) = nullptr;

void ac3_fix_ba_params(ac3_encoder_state *s) {
  s->sdcycod = 2;
  s->fdcycod = 1;
  s->sgaincod = 1;
  s->dbpbcod = 2;
  s->floorcod = 4;
  for (int32_t ch = 0; ch < s->total_channels; ++ch) s->fgaincod[ch] = 4;
  ac3_ba_params &p = s->ba_params;
  p.fscod = s->fscod;
  p.rate_shift = s->rate_shift;
  p.sdecay = slowdec[s->sdcycod] >> s->rate_shift;
  p.fdecay = fastdec[s->fdcycod] >> s->rate_shift;
  p.sgain = slowgain[s->sgaincod];
  p.dbknee = dbpbtab[s->dbpbcod];
  p.floor = floortab[s->floorcod];
}

int32_t ac3_overhead_bits(const ac3_encoder_state *s, const uint8_t (*expstr)[6],
                          int32_t exp_bits) {
  int32_t bits = 65 + acmod_bsi_bits[s->acmod] + exp_bits;
  for (int32_t b = 0; b < 6; ++b) {
    bits += 4 * s->nfchans + 2 + 4;  // blksw, dithflag, chexpstr; dynrnge, cplstre; baie .. skiple
    if (s->acmod == 2) bits += 1;    // rematstr
    if (s->lfeon) bits += 1;         // lfeexpstr
    for (int32_t ch = 0; ch < s->nfchans; ++ch)
      if (expstr[b][ch] != kExpReuse) bits += 8;  // chbwcod, gainrng
  }
  bits += 36;                     // block 0 codes and csnroffst; auxdatae, crcrsv, crc2
  bits += 7 * s->total_channels;  // fsnroffst, fgaincod
  if (s->acmod == 2) bits += 4;   // rematflg
  return bits;
}

int32_t ac3_mantissa_cost(ac3_encoder_state *s, const uint8_t *bap_row, int32_t count) {
  int32_t bits = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t b = bap_row[i];
    switch (b) {
      case 0:
        break;
      case 1:
        if (s->grp1_count == 0) bits += 5;
        s->grp1_count = (s->grp1_count + 1) % 3;
        break;
      case 2:
        if (s->grp2_count == 0) bits += 7;
        s->grp2_count = (s->grp2_count + 1) % 3;
        break;
      case 3:
        bits += 3;
        break;
      case 4:
        if (s->grp4_count == 0) bits += 7;
        s->grp4_count = (s->grp4_count + 1) % 2;
        break;
      case 14:
        bits += 14;
        break;
      case 15:
        bits += 16;
        break;
      default:
        bits += b - 1;
        break;
    }
  }
  return bits;
}

int32_t ac3_alloc_trial(ac3_encoder_state *s, uint8_t (*bap_out)[256],
                        const uint8_t (*coded_exp)[256], int32_t overhead_bits, int32_t csnroffst,
                        int32_t fsnroffst) {
  const int32_t snroffset = snr_offset(csnroffst, fsnroffst);
  int32_t total = overhead_bits;
  for (int32_t b = 0; b < 6; ++b) {
    s->grp1_count = s->grp2_count = s->grp4_count = 0;
    for (int32_t ch = 0; ch < s->total_channels; ++ch) {
      const int32_t row = b * 6 + ch;
      ac3_bit_alloc_channel(&s->ba_params, bap_out[row], coded_exp[row], s->endmant[ch], snroffset,
                            fastgain[s->fgaincod[ch]], ch == s->lfe_index);
      total += ac3_mantissa_cost(s, bap_out[row], s->endmant[ch]);
    }
  }
  return s->frame_words * 16 - total;
}

int32_t ac3_snr_search_reference(ac3_encoder_state *s, const uint8_t (*coded_exp)[256],
                                 uint8_t (*bap)[256], const uint8_t (*expstr)[6],
                                 int32_t exp_bits) {
  ac3_fix_ba_params(s);
  const int32_t overhead = ac3_overhead_bits(s, expstr, exp_bits);
  uint8_t trial_bap[36][256];
  auto keep = [&] {
    for (int32_t b = 0; b < 6; ++b)
      for (int32_t ch = 0; ch < s->total_channels; ++ch)
        std::memcpy(bap[b * 6 + ch], trial_bap[b * 6 + ch], static_cast<size_t>(s->endmant[ch]));
  };

  // The descent allocates straight into bap; an upward trial that fits
  // replaces it.
  auto trial = [&](int32_t c, int32_t f, bool upward) {
    const int32_t spare = ac3_alloc_trial(s, upward ? trial_bap : bap, coded_exp, overhead, c, f);
    if (upward && spare >= 0) keep();
    return spare;
  };
  int32_t c, f, spare;
  if (!ac3_search_offsets(s->csnroffst, trial, &c, &f, &spare)) return -1;
  ac3_store_offsets(s, c, f, spare);
  return 0;
}

void ac3_store_offsets(ac3_encoder_state *s, int32_t csnroffst, int32_t fsnroffst,
                       int32_t spare_bits) {
  s->last_spare_bits = spare_bits;
  s->csnroffst = csnroffst;
  for (int32_t ch = 0; ch < s->total_channels; ++ch) s->fsnroffst[ch] = fsnroffst;
}

int32_t ac3_snr_search(ac3_encoder_state *s, const uint8_t (*coded_exp)[256], uint8_t (*bap)[256],
                       const uint8_t (*expstr)[6], int32_t exp_bits) {
  return ac3_snr_search_fast(s, coded_exp, bap, expstr, exp_bits);
}
