// A/52 parametric bit allocation of one channel in one audio block.
#pragma once

#include <cstdint>

// Decoded bit-allocation parameters, filled by the SNR search.
struct ac3_ba_params {
  int32_t fscod;       // selects the hth column
  int32_t rate_shift;  // halvings of the base rate; shifts the band index into hth
  int32_t sgain;
  int32_t sdecay;  // already shifted right by rate_shift
  int32_t fdecay;  // already shifted right by rate_shift
  int32_t dbknee;
  int32_t floor;
};

// lowcomp update for bands 0..6 (b0 = bndpsd[k], b1 = bndpsd[k + 1]).
inline int32_t ac3_lowcomp_low(int32_t lowcomp, int32_t b0, int32_t b1) {
  if (b0 + 256 == b1) return 384;
  if (b0 > b1) return lowcomp - 64 > 0 ? lowcomp - 64 : 0;
  return lowcomp;
}

// lowcomp update for any band.
inline int32_t ac3_lowcomp_update(int32_t lowcomp, int32_t b0, int32_t b1, int32_t band) {
  if (band < 7) return ac3_lowcomp_low(lowcomp, b0, b1);
  if (band < 20) {
    if (b0 + 256 == b1) return 320;
    if (b0 > b1) return lowcomp - 64 > 0 ? lowcomp - 64 : 0;
    return lowcomp;
  }
  return lowcomp - 128 > 0 ? lowcomp - 128 : 0;
}

// Writes bap[0 .. end - 1] from the coded exponents exp[0 .. end - 1]
// (0..24). end is 7 with lfe set, or 23..253 without.
void ac3_bit_alloc_channel(const ac3_ba_params *p, uint8_t *bap, const uint8_t *exp, int32_t end,
                           int32_t snroffset, int32_t fgain, int lfe);

// The part of the allocation that does not depend on the SNR offset: the
// masking curve of every band (steps up to and including the hth limit) and
// the spectral density of every bin. Returns bndend.
int32_t ac3_bit_alloc_mask(const ac3_ba_params *p, const uint8_t *exp, int32_t end, int32_t fgain,
                           int lfe, int16_t *psd, int16_t *mask);

// The pointers of bins 0 .. end - 1 from a masking curve and spectral density.
void ac3_bit_alloc_apply(const ac3_ba_params *p, uint8_t *bap, const int16_t *psd,
                         const int16_t *mask, int32_t end, int32_t snroffset);
