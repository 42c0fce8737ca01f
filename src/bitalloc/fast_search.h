// The SNR offset search, priced without building a bap array per trial.
#pragma once

#include <cstdint>

struct ac3_encoder_state;

// Same contract and same result as ac3_snr_search_reference, bit for bit:
// the same trials in the same order with the same spare bits, the same
// offsets, last_spare_bits and, on success, the same bap array. On failure
// the bap array is left undefined. A frame outside what its pricing covers
// (an exponent above 24, a masking curve 8192 or more above the floor, more
// distinct band and exponent pairs than its work area holds) is searched by
// the reference search instead; frames from the exponent stage stay within
// it.
int32_t ac3_snr_search_fast(ac3_encoder_state *s, const uint8_t (*coded_exp)[256],
                            uint8_t (*bap)[256], const uint8_t (*expstr)[6], int32_t exp_bits);
