// SPDX-License-Identifier: BSD-2-Clause
// A/52 parametric bit allocation of one channel in one audio block, and the
// bit-allocation codes and parameters a frame carries.
#pragma once

#include <cstdint>

#include "common/constants.h"
#include "common/lanes.h"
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

// Sets the encoder's fixed codes (sdcycod 2, fdcycod 1, sgaincod 1, dbpbcod
// 2, floorcod 4, fgaincod 4 for every channel) and the parameters they
// decode to at the stream's sample rate.
void ac3_fix_ba_params(const ac3_stream &s, ac3_ba_codes *codes, ac3_ba_params *params);

// Writes bap[0 .. end - 1] from the coded exponents exp[0 .. end - 1]
// (0..24). end is 7 with lfe set, or 23..253 without.
void ac3_bit_alloc_channel(const ac3_ba_params *p, uint8_t *bap, const uint8_t *exp, int32_t end,
                           int32_t snroffset, int32_t fgain, int lfe);

// Computes the part of the allocation that does not depend on the SNR
// offset: the spectral density psd[0 .. end - 1] of every bin and the
// masking curve mask[0 .. bndend - 1] of every band (the steps up to and
// including the hth limit). Returns bndend. The arguments are those of
// ac3_bit_alloc_channel.
int32_t ac3_bit_alloc_mask(const ac3_ba_params *p, const uint8_t *exp, int32_t end, int32_t fgain,
                           int lfe, int16_t *psd, int16_t *mask);

// Writes the pointers of bins 0 .. end - 1 from a masking curve and the
// spectral density.
void ac3_bit_alloc_apply(const ac3_ba_params *p, uint8_t *bap, const int16_t *psd,
                         const int16_t *mask, int32_t end, int32_t snroffset);

// One row of the allocation as the SNR offset search sees it, bin by bin.
// The step of A/52's allocation that depends on the SNR offset forms, per
// band, m = (max(mask - floor - snroffset, 0) & 0x1FE0) + floor, and the
// address of bin i is (psd[i] - m) >> 5, clamped to 0 .. 63. With
// snroffset = 64 c - 960 + 4 f and X = mask - floor + 960 = 32 level + r
// (r below 32), while X is below 8192 (where the 0x1FE0 mask cuts nothing)
// the address is
//   min(max(base - max(level - L, 0), 0), 63),
//   base = (psd - floor) >> 5 (a function of the exponent alone),
//   L    = 2c + [f > g] + [f > g + 8], g = r >> 2, the band's class (0 .. 7).
// The search fills base, level and class for every bin from the coded
// exponents and the masking curve once, then prices each trial from them.
struct alignas(32) ac3_row_levels {
  uint8_t base[kBins];   // max(base, 0); 0 from the row's end on
  uint8_t level[kBins];  // level of the bin's band, 0 .. 255
  uint8_t cls[kBins];    // class of the bin's band, 0 .. 7
};

// Returns the bins of a row that the forms read: the end rounded up to 32.
constexpr int32_t ac3_row_levels_span(int32_t end) { return (end + 31) & ~31; }

// A row's price packs four 16-bit fields: the bits of the mantissas that are
// sent alone, then the numbers of bap 1, bap 2 and bap 4 mantissas, whose
// groups are priced per block.
inline constexpr uint64_t kPriceBap1 = uint64_t{1} << 16;
inline constexpr uint64_t kPriceBap2 = uint64_t{1} << 32;
inline constexpr uint64_t kPriceBap4 = uint64_t{1} << 48;

// The bit-allocation entries of the DSP table (dsp/dsp.h), which the SNR
// offset search runs. Each works at the SNR offsets (csnroffst, fsnroffst)
// on bins 0 .. end - 1 of a row (end 1 .. 256) and reads the row up to
// ac3_row_levels_span(end). An entry fn holds one of the forms ac3_fn_c (the
// C form) or ac3_fn_avx2.
struct ac3_bitalloc_dsp {
  // Returns the packed price of the row's mantissas.
  uint64_t (*price_row)(const ac3_row_levels *row, int32_t end, int32_t csnroffst,
                        int32_t fsnroffst);
  // Writes the pointers bap[0 .. end - 1].
  void (*bap_row)(const ac3_row_levels *row, int32_t end, int32_t csnroffst, int32_t fsnroffst,
                  uint8_t *bap);
};

// Fills the entries for the CPU flags: the C forms, then the x86 forms the
// flags allow (ac3_bitalloc_dsp_init_x86, in x86/bitalloc_init.cpp, called
// where the build has them).
void ac3_bitalloc_dsp_init(ac3_bitalloc_dsp *dsp, uint32_t cpu_flags);
void ac3_bitalloc_dsp_init_x86(ac3_bitalloc_dsp *dsp, uint32_t cpu_flags);

// The step-by-step forms look each address up in baptab and a price table.
// checkasm checks every other form against them.
uint64_t ac3_price_row_reference(const ac3_row_levels *row, int32_t end, int32_t csnroffst,
                                 int32_t fsnroffst);
void ac3_bap_row_reference(const ac3_row_levels *row, int32_t end, int32_t csnroffst,
                           int32_t fsnroffst, uint8_t *bap);
// The forms for the vectoriser (bitalloc/row_lanes.cpp) replace the tables
// by arithmetic on the address and stay in byte lanes. The C forms are these
// forms where the target has vector lanes (common/lanes.h), else the
// step-by-step forms.
uint64_t ac3_price_row_lanes(const ac3_row_levels *row, int32_t end, int32_t csnroffst,
                             int32_t fsnroffst);
void ac3_bap_row_lanes(const ac3_row_levels *row, int32_t end, int32_t csnroffst, int32_t fsnroffst,
                       uint8_t *bap);
inline constexpr uint64_t (*ac3_price_row_c)(const ac3_row_levels *, int32_t, int32_t,
                                             int32_t) = AC3KRN_VECTOR_LANES
                                                            ? ac3_price_row_lanes
                                                            : ac3_price_row_reference;
inline constexpr void (*ac3_bap_row_c)(const ac3_row_levels *, int32_t, int32_t, int32_t,
                                       uint8_t *) = AC3KRN_VECTOR_LANES ? ac3_bap_row_lanes
                                                                        : ac3_bap_row_reference;
