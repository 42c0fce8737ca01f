// SPDX-License-Identifier: BSD-2-Clause
// The search for the coarse and fine SNR offsets that make the mantissas
// fill the frame, and the pricing of one trial.
#pragma once

#include <cstdint>

#include "bitalloc/bit_alloc.h"
#include "common/constants.h"
#include "common/stream.h"

// What a search leaves: the codes the frame transmits (the fixed codes and,
// when the search succeeded, the chosen offsets, the fine one for every
// channel), the parameters the codes decode to, and the spare bits of the
// chosen allocation.
struct ac3_search_result {
  ac3_ba_codes codes;
  ac3_ba_params params;
  int32_t spare_bits;
};

// The search: 0 with bap holding the allocation of the chosen offsets (rows
// ac3_row(b, ch), bins below endmant[ch]) and out the codes, or -1 when not
// even the lowest coarse offset of the descent fits. overhead_bits is what
// the frame spends outside the mantissas; csnroffst, the previous frame's
// coarse offset, is where the descent starts. The trials are priced by
// levels (bitalloc/fast_search.cpp) without a bap array per trial; a frame
// outside what that pricing covers is searched by full trials instead.
int32_t ac3_snr_search(const ac3_stream &s, const ac3_bitalloc_dsp &dsp,
                       const uint8_t (*coded_exp)[kBins], int32_t overhead_bits, int32_t csnroffst,
                       uint8_t (*bap)[kBins], ac3_search_result *out);

// The same search made of full ac3_alloc_trial runs: the same trials, offsets
// and spare bits, and on success the same bap.
int32_t ac3_snr_search_by_trials(const ac3_stream &s, const uint8_t (*coded_exp)[kBins],
                                 int32_t overhead_bits, int32_t csnroffst, uint8_t (*bap)[kBins],
                                 ac3_search_result *out);

// Positions of the open groups of bap 1, 2 and 4 while one block is priced.
struct ac3_group_counts {
  int32_t grp1_count;
  int32_t grp2_count;
  int32_t grp4_count;
};

// Mantissa bits of bap_row[0 .. count - 1]; advances the group counters.
int32_t ac3_mantissa_cost(ac3_group_counts *groups, const uint8_t *bap_row, int32_t count);

// One trial at offsets (csnroffst, fsnroffst): allocates every block and
// channel into bap_out and returns the spare bits (negative: the frame
// overflows).
int32_t ac3_alloc_trial(const ac3_stream &s, const ac3_ba_params &params, const ac3_ba_codes &codes,
                        uint8_t (*bap_out)[kBins], const uint8_t (*coded_exp)[kBins],
                        int32_t overhead_bits, int32_t csnroffst, int32_t fsnroffst);

// Test seam, null in normal use: called for every trial of either search, in
// the order of the search, with its offsets and its spare bits.
extern void (*ac3_snr_trial_observer)(int32_t csnroffst, int32_t fsnroffst, int32_t spare);

// The order of the trials, shared by both searches. Descent: from the stored
// coarse offset down by 4 until a trial fits. Then the coarse offset climbs by
// 4 and by 1 (at most 63), and at that coarse offset the fine offset by 4 (to
// 12 at most) and by 1 (to 15 at most), each as long as the trials fit.
// trial(c, f, upward) returns the spare bits of a trial; upward is false in
// the descent. Returns false when no descent trial fits; otherwise the
// offsets and spare bits of the last trial that fitted.
template <class Trial>
bool ac3_search_offsets(int32_t start, Trial &&trial, int32_t *c_out, int32_t *f_out,
                        int32_t *spare_out) {
  auto run = [&](int32_t c, int32_t f, bool upward) {
    const int32_t spare = trial(c, f, upward);
    if (ac3_snr_trial_observer) ac3_snr_trial_observer(c, f, spare);
    return spare;
  };
  int32_t c = start;
  int32_t spare;
  while ((spare = run(c, 0, false)) < 0) {
    c -= 4;
    if (c < 0) return false;
  }
  auto fits = [&](int32_t cs, int32_t fs) {
    const int32_t r = run(cs, fs, true);
    if (r < 0) return false;
    spare = r;
    return true;
  };
  while (c + 4 <= 63 && fits(c + 4, 0)) c += 4;
  while (c + 1 <= 63 && fits(c + 1, 0)) c += 1;
  int32_t f = 0;
  while (fits(c, f + 4)) {
    f += 4;
    if (f > 11) break;
  }
  while (f + 1 <= 15 && fits(c, f + 1)) f += 1;
  *c_out = c;
  *f_out = f;
  *spare_out = spare;
  return true;
}

// Stores the chosen offsets (the fine one for every channel) and the spare
// bits of their allocation, once bap holds that allocation. Decoders read
// csnroffst 0 with every fsnroffst 0 as "no mantissa in the frame" and take
// every bap as 0, whatever the exponents give. So at those offsets this
// clears bap (rows ac3_row(b, ch), bins below endmant[ch]): the writer then
// sends no mantissa, the frame is read as it is written, and it spends only
// overhead_bits.
void ac3_store_offsets(const ac3_stream &s, int32_t overhead_bits, int32_t csnroffst,
                       int32_t fsnroffst, int32_t spare_bits, uint8_t (*bap)[kBins],
                       ac3_search_result *out);
