// A/52 parametric bit allocation of one channel in one audio block, and the
// bit-allocation codes and parameters a frame carries.
#pragma once

#include <cstdint>

#include "common/constants.h"
#include "common/stream.h"

// The bit-allocation codes a frame transmits in audio block 0 (A/52 names):
// the fixed codes of the encoder and the SNR offsets the search chose.
struct ac3_ba_codes {
  int32_t sdcycod;
  int32_t fdcycod;
  int32_t sgaincod;
  int32_t dbpbcod;
  int32_t floorcod;
  int32_t csnroffst;
  int32_t fsnroffst[kMaxChannels];
  int32_t fgaincod[kMaxChannels];
};

// Decoded bit-allocation parameters.
struct ac3_ba_params {
  int32_t fscod;       // selects the hth column
  int32_t rate_shift;  // halvings of the base rate; shifts the band index into hth
  int32_t sgain;
  int32_t sdecay;  // already shifted right by rate_shift
  int32_t fdecay;  // already shifted right by rate_shift
  int32_t dbknee;
  int32_t floor;
};

// The encoder's fixed codes (sdcycod 2, fdcycod 1, sgaincod 1, dbpbcod 2,
// floorcod 4, fgaincod 4 for every channel) and the parameters they decode
// to for the stream's sample rate.
void ac3_fix_ba_params(const ac3_stream &s, ac3_ba_codes *codes, ac3_ba_params *params);

// Writes bap[0 .. end - 1] from the coded exponents exp[0 .. end - 1]
// (0..24). end is 7 with lfe set, or 23..253 without.
void ac3_bit_alloc_channel(const ac3_ba_params *p, uint8_t *bap, const uint8_t *exp, int32_t end,
                           int32_t snroffset, int32_t fgain, int lfe);

// The part of the allocation that does not depend on the SNR offset: the
// spectral density psd[0 .. end - 1] of every bin and the masking curve
// mask[0 .. bndend - 1] of every band (the steps up to and including the
// hth limit). Returns bndend. Same arguments as ac3_bit_alloc_channel.
int32_t ac3_bit_alloc_mask(const ac3_ba_params *p, const uint8_t *exp, int32_t end, int32_t fgain,
                           int lfe, int16_t *psd, int16_t *mask);

// The pointers of bins 0 .. end - 1 from a masking curve and spectral density.
void ac3_bit_alloc_apply(const ac3_ba_params *p, uint8_t *bap, const int16_t *psd,
                         const int16_t *mask, int32_t end, int32_t snroffset);

// The bit-allocation step that has forms per instruction set (see
// dsp/dsp.h): the pointers of a row at one level of the SNR offset search,
// bap[i] = baptab[clamp(base - 4 exp[i] - drop[i], 0, 63)] for i < end, with
// exponents 0 .. 24 (base - 4 exp is the address of exponent exp before the
// band's masking level; drop is the band's level drop below it). exp and
// drop are rows of kBins entries, which a form may read whole; only
// bap[0 .. end - 1] is written.
struct ac3_bitalloc_dsp {
  void (*bap_row)(const uint8_t *exp, const uint8_t *drop, int32_t end, int32_t base, uint8_t *bap);
};
void ac3_bap_row_c(const uint8_t *exp, const uint8_t *drop, int32_t end, int32_t base,
                   uint8_t *bap);
