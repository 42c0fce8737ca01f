// SPDX-License-Identifier: BSD-2-Clause
#include "bitalloc/snr_search.h"

#include <cstring>

#include "bitalloc/bit_alloc.h"
#include "bitalloc/tables.h"
#include "common/bap.h"

namespace {
// A coarse step is worth 64 and a fine step 4, so fine offsets 0 to 15 add at most 60 and never
// reach the next coarse step. For example, c = 16, f = 3 gives 76.
inline int32_t snr_offset(int32_t c, int32_t f) { return (c - 15) * 64 + f * 4; }
}  // namespace

void (*ac3_snr_trial_observer)(int32_t, int32_t, int32_t) = nullptr;

// The counters carry over between calls, so the caller zeroes them where groups restart. With
// fresh counters, four bap 1 mantissas cost 5 + 0 + 0 + 5 = 10 bits.
int32_t ac3_mantissa_cost(ac3_group_counts *groups, const uint8_t *bap_row, int32_t count) {
  int32_t bits = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t b = bap_row[i];
    const ac3_bap_quantiser &q = ac3_bap_quantisers[b];
    if (q.group <= 1) {
      bits += q.bits;
      continue;
    }
    // A group costs its whole code at its first member.
    int32_t &pos = b == 1 ? groups->grp1_count : b == 2 ? groups->grp2_count : groups->grp4_count;
    if (pos == 0) bits += q.bits;
    pos = (pos + 1) % q.group;
  }
  return bits;
}

int32_t ac3_alloc_trial(const ac3_stream &s, const ac3_ba_params &params, const ac3_ba_codes &codes,
                        uint8_t (*bap_out)[kBins], const uint8_t (*coded_exp)[kBins],
                        int32_t overhead_bits, int32_t csnroffst, int32_t fsnroffst) {
  const int32_t snroffset = snr_offset(csnroffst, fsnroffst);
  int32_t total = overhead_bits;
  for (int32_t b = 0; b < kBlocks; ++b) {
    // The groups restart with every block and run on across its channels.
    ac3_group_counts groups{0, 0, 0};
    for (int32_t ch = 0; ch < s.total_channels; ++ch) {
      const int32_t row = ac3_row(b, ch);
      ac3_bit_alloc_channel(&params, bap_out[row], coded_exp[row], s.endmant[ch], snroffset,
                            fastgain[codes.fgaincod[ch]], ch == s.lfe_index);
      // Sharing groups across channels lets a group left open by one channel take the next
      // channel's mantissas at no further cost.
      total += ac3_mantissa_cost(&groups, bap_out[row], s.endmant[ch]);
    }
  }
  return s.frame_words * 16 - total;
}

int32_t ac3_snr_search_by_trials(const ac3_stream &s, const uint8_t (*coded_exp)[kBins],
                                 int32_t overhead_bits, int32_t csnroffst, uint8_t (*bap)[kBins],
                                 ac3_search_result *out) {
  *out = ac3_search_result{};
  ac3_fix_ba_params(s, &out->codes, &out->params);
  // Upward trials need their own array: one that overflows must not destroy the last fitting
  // allocation in bap.
  uint8_t trial_bap[kRows][kBins];
  auto keep = [&] {
    for (int32_t b = 0; b < kBlocks; ++b)
      for (int32_t ch = 0; ch < s.total_channels; ++ch)
        std::memcpy(bap[ac3_row(b, ch)], trial_bap[ac3_row(b, ch)],
                    static_cast<size_t>(s.endmant[ch]));
  };

  // The descent allocates straight into bap; an upward trial that fits
  // replaces it.
  auto trial = [&](int32_t c, int32_t f, bool upward) {
    // A failed descent trial is overwritten by the next, lower one, so the first that fits is
    // already in place.
    const int32_t spare = ac3_alloc_trial(s, out->params, out->codes, upward ? trial_bap : bap,
                                          coded_exp, overhead_bits, c, f);
    if (upward && spare >= 0) keep();
    return spare;
  };
  int32_t c, f, spare;
  // On failure bap holds the last overflowing trial, while out keeps the fixed codes and
  // parameters with zero spare bits.
  if (!ac3_search_offsets(csnroffst, trial, &c, &f, &spare)) return -1;
  ac3_store_offsets(s, overhead_bits, c, f, spare, bap, out);
  return 0;
}

void ac3_store_offsets(const ac3_stream &s, int32_t overhead_bits, int32_t csnroffst,
                       int32_t fsnroffst, int32_t spare_bits, uint8_t (*bap)[kBins],
                       ac3_search_result *out) {
  // Both offsets must be zero: coarse 0 with a nonzero fine offset keeps its mantissas.
  if (csnroffst == 0 && fsnroffst == 0) {
    for (int32_t b = 0; b < kBlocks; ++b)
      for (int32_t ch = 0; ch < s.total_channels; ++ch)
        std::memset(bap[ac3_row(b, ch)], 0, static_cast<size_t>(s.endmant[ch]));
    // The spare bits passed in were charged for mantissas just cleared, so they are recomputed
    // from the overhead alone.
    spare_bits = s.frame_words * 16 - overhead_bits;
  }
  out->spare_bits = spare_bits;
  out->codes.csnroffst = csnroffst;
  for (int32_t ch = 0; ch < s.total_channels; ++ch) out->codes.fsnroffst[ch] = fsnroffst;
}
