// The bit budget of a frame and the search for the coarse and fine SNR
// offsets that make the mantissas fill it.
#pragma once

#include <cstdint>

struct ac3_encoder_state;

// Stores the fixed bit-allocation codes (sdcycod 2, fdcycod 1, sgaincod 1,
// dbpbcod 2, floorcod 4, fgaincod 4) and fills ba_params from them.
void ac3_fix_ba_params(ac3_encoder_state *s);

// Bits the frame spends outside the mantissas, exponents included.
int32_t ac3_overhead_bits(const ac3_encoder_state *s, const uint8_t (*expstr)[6],
                          int32_t exp_bits);

// Mantissa bits of bap_row[0 .. count - 1]; advances the group counters.
int32_t ac3_mantissa_cost(ac3_encoder_state *s, const uint8_t *bap_row, int32_t count);

// One trial at offsets (c, f): allocates every block and channel into
// bap_out and returns the spare bits (negative: the frame overflows).
int32_t ac3_alloc_trial(ac3_encoder_state *s, uint8_t (*bap_out)[256],
                        const uint8_t (*coded_exp)[256], int32_t overhead_bits,
                        int32_t csnroffst, int32_t fsnroffst);

// The search: 0 with bap holding the allocation of the chosen offsets and the
// state holding the codes, or -1 (logged) when nothing fits.
int32_t ac3_snr_search(ac3_encoder_state *s, const uint8_t (*coded_exp)[256], uint8_t (*bap)[256],
                       const uint8_t (*expstr)[6], int32_t exp_bits);

// The same search made of full ac3_alloc_trial runs, kept as the reference
// the fast search must match bit for bit.
int32_t ac3_snr_search_reference(ac3_encoder_state *s, const uint8_t (*coded_exp)[256],
                                 uint8_t (*bap)[256], const uint8_t (*expstr)[6],
                                 int32_t exp_bits);

// Test seam, null in normal use: called for every trial of either search, in
// the order of the search, with its offsets and its spare bits.
extern void (*ac3_snr_trial_observer)(int32_t csnroffst, int32_t fsnroffst, int32_t spare);
