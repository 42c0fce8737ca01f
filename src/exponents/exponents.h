// SPDX-License-Identifier: BSD-2-Clause
// The exponent stage of a channel. It chooses the exponent strategy of each
// of the six blocks, merges the exponents that later blocks reuse, and
// groups them as D15, D25 or D45 under the differential limits.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/constants.h"
#include "common/lanes.h"

// Exponent strategy codes (the A/52 chexpstr values).
inline constexpr uint8_t kExpReuse = 0;
inline constexpr uint8_t kExpD15 = 1;
inline constexpr uint8_t kExpD25 = 2;
inline constexpr uint8_t kExpD45 = 3;

// A block sends new exponents only when its distance to the block before is
// above this.
inline constexpr int32_t kExpReuseThreshold = 1000;

// Returns the bins per sent exponent of a strategy with new exponents: 1, 2
// or 4.
constexpr int32_t ac3_exp_group_size(int32_t strategy) {
  return strategy == kExpD15 ? 1 : strategy == kExpD25 ? 2 : 4;
}

// Returns the groups of three sent exponents, (endmant + 3n - 4) / (3n),
// with a constant divisor for each strategy.
constexpr int32_t ac3_exp_groups(int32_t endmant, int32_t strategy) {
  switch (strategy) {
    case kExpD15:
      return (endmant + 3 * 1 - 4) / (3 * 1);
    case kExpD25:
      return (endmant + 3 * 2 - 4) / (3 * 2);
    default:
      return (endmant + 3 * 4 - 4) / (3 * 4);
  }
}

// Returns the sum of |a[i] - b[i]|, or 0 for count <= 0.
int32_t ac3_exp_distance(const uint8_t *a, const uint8_t *b, int32_t count);

// Sets dst[i] = min(dst[i], src[i]) for i < count.
void ac3_merge_exponents(uint8_t *dst, const uint8_t *src, int32_t count);

// Groups one row (raw exponents 0 .. 24) under strategy 1 .. 3 into
// coded[0 .. N * n], N = 3 * nchgrps, and returns the bits of the
// transmitted exponents, 4 + 7 * nchgrps. Reads raw[0 .. N * n].
int32_t ac3_group_exponents(const uint8_t *raw, int32_t endmant, uint8_t *coded, int32_t strategy);

// Sets the strategies of a channel from the distances of its blocks to the
// block before (distance[b - 1] for block b). A block sends new exponents
// where the distance is above the threshold. A run of one new block and its
// reusing followers gets D45 for length 1, D25 for 2 or 3 and D15 for 4 to
// 6. The LFE channel keeps D15 for every new block.
inline void ac3_exp_strategies(const int32_t *distance, uint8_t (*expstr)[kMaxChannels], int32_t ch,
                               int lfe) {
  expstr[0][ch] = kExpD15;
  for (int32_t b = 1; b < kBlocks; ++b)
    expstr[b][ch] = distance[b - 1] > kExpReuseThreshold ? kExpD15 : kExpReuse;
  if (lfe) return;
  // Exponents that serve one block get the coarsest grouping, those that
  // serve four or more the finest.
  for (int32_t j = 0; j < kBlocks;) {
    int32_t k = j + 1;
    while (k < kBlocks && expstr[k][ch] == kExpReuse) ++k;
    const int32_t run = k - j;
    expstr[j][ch] = run == 1 ? kExpD45 : run <= 3 ? kExpD25 : kExpD15;
    j = k;
  }
}

// Sets expstr[b][ch] for b = 0..5 from the raw exponent rows of channel ch
// (row of block b at raw_exp[ac3_row(b, ch)]), comparing whole rows.
void ac3_pick_exp_strategy(uint8_t (*expstr)[kMaxChannels], const uint8_t (*raw_exp)[kBins],
                           int32_t ch, int lfe);

// Runs the exponent stage of channel ch made of its steps: Distance(a, b)
// over all 256 bins, and Merge and Group as ac3_merge_exponents and
// ac3_group_exponents. It picks the strategies from the unmerged rows, then
// merges every reuse run into its first block, groups that block once and
// copies it into the rows of the reusing blocks. Returns the exponent bits
// of the channel. The C form and each instruction set's form are instances
// of it.
template <auto Distance, auto Merge, auto Group>
int32_t ac3_exponent_stage_with(uint8_t (*expstr)[kMaxChannels], uint8_t (*raw_exp)[kBins],
                                uint8_t (*coded_exp)[kBins], int32_t ch, int lfe, int32_t endmant) {
  int32_t distance[kBlocks - 1];
  for (int32_t b = 1; b < kBlocks; ++b)
    distance[b - 1] = Distance(raw_exp[ac3_row(b - 1, ch)], raw_exp[ac3_row(b, ch)]);
  ac3_exp_strategies(distance, expstr, ch, lfe);
  int32_t bits = 0;
  for (int32_t j = 0; j < kBlocks;) {
    uint8_t *first = raw_exp[ac3_row(j, ch)];
    int32_t k = j + 1;
    for (; k < kBlocks && expstr[k][ch] == kExpReuse; ++k)
      Merge(first, raw_exp[ac3_row(k, ch)], endmant);
    bits += Group(first, endmant, coded_exp[ac3_row(j, ch)], expstr[j][ch]);
    for (int32_t m = j + 1; m < k; ++m)
      std::memcpy(coded_exp[ac3_row(m, ch)], coded_exp[ac3_row(j, ch)],
                  static_cast<size_t>(endmant));
    j = k;
  }
  return bits;
}

// The exponent entry of the DSP table (dsp/dsp.h): the whole stage of one
// channel, in one of the forms ac3_exponent_stage_c (the C form) or
// ac3_exponent_stage_sse2.
struct ac3_exponent_dsp {
  int32_t (*exponent_stage)(uint8_t (*expstr)[kMaxChannels], uint8_t (*raw_exp)[kBins],
                            uint8_t (*coded_exp)[kBins], int32_t ch, int lfe, int32_t endmant);
};

// Fills the entry for the CPU flags: the C form, then the x86 form the flags
// allow (ac3_exponent_dsp_init_x86, in x86/exponents_init.cpp, called where
// the build has it).
void ac3_exponent_dsp_init(ac3_exponent_dsp *dsp, uint32_t cpu_flags);
void ac3_exponent_dsp_init_x86(ac3_exponent_dsp *dsp, uint32_t cpu_flags);

// The step-by-step form: ac3_exponent_stage_with the three steps above.
// checkasm checks every other form against it.
int32_t ac3_exponent_stage_reference(uint8_t (*expstr)[kMaxChannels], uint8_t (*raw_exp)[kBins],
                                     uint8_t (*coded_exp)[kBins], int32_t ch, int lfe,
                                     int32_t endmant);

// The stage in byte lanes (exponents/exponents_lanes.cpp) gives the same
// rows, strategies and bits in loops a compiler can vectorise. The C form is
// this form where the target has vector lanes (common/lanes.h), else the
// step-by-step form.
int32_t ac3_exponent_stage_lanes(uint8_t (*expstr)[kMaxChannels], uint8_t (*raw_exp)[kBins],
                                 uint8_t (*coded_exp)[kBins], int32_t ch, int lfe, int32_t endmant);
inline constexpr int32_t (*ac3_exponent_stage_c)(uint8_t (*)[kMaxChannels], uint8_t (*)[kBins],
                                                 uint8_t (*)[kBins], int32_t, int,
                                                 int32_t) = AC3KRN_VECTOR_LANES
                                                                ? ac3_exponent_stage_lanes
                                                                : ac3_exponent_stage_reference;

// Runs the exponent stage of channel ch with the form of dsp.
inline int32_t ac3_exponent_stage(const ac3_exponent_dsp &dsp, uint8_t (*expstr)[kMaxChannels],
                                  uint8_t (*raw_exp)[kBins], uint8_t (*coded_exp)[kBins],
                                  int32_t ch, int lfe, int32_t endmant) {
  return dsp.exponent_stage(expstr, raw_exp, coded_exp, ch, lfe, endmant);
}
