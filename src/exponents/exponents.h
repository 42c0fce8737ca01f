// Exponent strategy over the six blocks of a channel, merging of reused
// exponents, and D15/D25/D45 grouping under the differential limits.
#pragma once

#include <cstdint>

// Exponent strategy codes (the A/52 chexpstr values).
inline constexpr uint8_t kExpReuse = 0;
inline constexpr uint8_t kExpD15 = 1;
inline constexpr uint8_t kExpD25 = 2;
inline constexpr uint8_t kExpD45 = 3;

// A block sends new exponents only when its distance to the block before is
// above this.
inline constexpr int32_t kExpReuseThreshold = 1000;

// Sum of |a[i] - b[i]|; 0 for count <= 0.
int32_t ac3_exp_distance(const uint8_t *a, const uint8_t *b, int32_t count);

// Sets expstr[b][ch] for b = 0..5 from the raw exponent rows of channel ch
// (row of block b at raw_exp[b * 6 + ch]).
void ac3_pick_exp_strategy(uint8_t (*expstr)[6], const uint8_t (*raw_exp)[256], int32_t ch,
                           int lfe);

// dst[i] = min(dst[i], src[i]) for i < count.
void ac3_merge_exponents(uint8_t *dst, const uint8_t *src, int32_t count);

// Groups one row under strategy 1..3 into coded[0 .. N * n]; returns the bits
// of the transmitted exponents, 4 + 7 * nchgrps.
int32_t ac3_group_exponents(const uint8_t *raw, int32_t endmant, uint8_t *coded, int32_t strategy);

// Groups per strategy: (endmant + 3n - 4) / (3n).
constexpr int32_t ac3_exp_groups(int32_t endmant, int32_t strategy) {
  const int32_t n = strategy == kExpD15 ? 1 : strategy == kExpD25 ? 2 : 4;
  return (endmant + 3 * n - 4) / (3 * n);
}

// The whole exponent stage of channel ch: strategies, merging of every reuse
// run into its first block, grouping and copies for reusing blocks. Returns
// the exponent bits of the channel.
int32_t ac3_exponent_stage(uint8_t (*expstr)[6], uint8_t (*raw_exp)[256], uint8_t (*coded_exp)[256],
                           int32_t ch, int lfe, int32_t endmant);
// The straightforward form of the stage, kept as the reference the fast one
// must match: same strategies, rows and bits.
int32_t ac3_exponent_stage_reference(uint8_t (*expstr)[6], uint8_t (*raw_exp)[256],
                                     uint8_t (*coded_exp)[256], int32_t ch, int lfe,
                                     int32_t endmant);
