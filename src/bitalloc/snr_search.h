// The bit budget of a frame and the search for the coarse and fine SNR
// offsets that make the mantissas fill it.
#pragma once

#include <cstdint>

#include "api/handle.h"

struct ac3_encoder_state;

// Stores the fixed bit-allocation codes (sdcycod 2, fdcycod 1, sgaincod 1,
// dbpbcod 2, floorcod 4, fgaincod 4) and fills ba_params from them.
void ac3_fix_ba_params(ac3_encoder_state *s);

// Bits the frame spends outside the mantissas, exponents included.
int32_t ac3_overhead_bits(const ac3_encoder_state *s, const uint8_t (*expstr)[6], int32_t exp_bits);

// Mantissa bits of bap_row[0 .. count - 1]; advances the group counters.
int32_t ac3_mantissa_cost(ac3_encoder_state *s, const uint8_t *bap_row, int32_t count);

// One trial at offsets (c, f): allocates every block and channel into
// bap_out and returns the spare bits (negative: the frame overflows).
int32_t ac3_alloc_trial(ac3_encoder_state *s, uint8_t (*bap_out)[256],
                        const uint8_t (*coded_exp)[256], int32_t overhead_bits, int32_t csnroffst,
                        int32_t fsnroffst);

// The search: 0 with bap holding the allocation of the chosen offsets and the
// state holding the codes, or -1 (logged) when nothing fits.
int32_t ac3_snr_search(ac3_encoder_state *s, const uint8_t (*coded_exp)[256], uint8_t (*bap)[256],
                       const uint8_t (*expstr)[6], int32_t exp_bits);

// The same search made of full ac3_alloc_trial runs, kept as the reference
// the fast search must match bit for bit.
int32_t ac3_snr_search_reference(ac3_encoder_state *s, const uint8_t (*coded_exp)[256],
                                 uint8_t (*bap)[256], const uint8_t (*expstr)[6], int32_t exp_bits);

// Test seam, null in normal use: called for every trial of either search, in
// the order of the search, with its offsets and its spare bits.
extern void (*ac3_snr_trial_observer)(int32_t csnroffst, int32_t fsnroffst, int32_t spare);

// The order of the trials, shared by both searches. Descent: from the stored
// coarse offset down by 4 until a trial fits. Then the coarse offset climbs by
// 4 and by 1 (at most 63), and at that coarse offset the fine offset by 4 (to
// 12 at most) and by 1 (to 15 at most), each as long as the trials fit.
// trial(c, f, upward) returns the spare bits of a trial; upward is false in
// the descent. Returns false, after the log message, when no descent trial
// fits; otherwise the offsets and spare bits of the last trial that fitted.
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
    if (c < 0) {
      ac3_krn_log(nullptr, 0, "Yack, Error !!!\n");
      return false;
    }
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
// bits of their allocation.
void ac3_store_offsets(ac3_encoder_state *s, int32_t csnroffst, int32_t fsnroffst,
                       int32_t spare_bits);
