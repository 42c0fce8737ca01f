// SPDX-License-Identifier: BSD-2-Clause
#include "exponents/exponents.h"

#include <algorithm>
#include <cstring>

#include "simd.h"

// Provides the scalar exponent steps (distance, merge and grouping) and plugs them into the shared
// stage template as the reference form. Strategies must be chosen before any merge, because
// merging lowers the first row of a run in place and would change the distances.
int32_t ac3_exp_distance(const uint8_t *a, const uint8_t *b, int32_t count) {
  int32_t d = 0;
  for (int32_t i = 0; i < count; ++i) d += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return d;
}

namespace {
int32_t distance256(const uint8_t *a, const uint8_t *b) { return ac3_exp_distance(a, b, kBins); }
}  // namespace

void ac3_pick_exp_strategy(uint8_t (*expstr)[kMaxChannels], const uint8_t (*raw_exp)[kBins],
                           int32_t ch, int lfe) {
  int32_t distance[kBlocks - 1];
  for (int32_t b = 1; b < kBlocks; ++b)
    distance[b - 1] = distance256(raw_exp[ac3_row(b - 1, ch)], raw_exp[ac3_row(b, ch)]);
  ac3_exp_strategies(distance, expstr, ch, lfe);
}

void ac3_merge_exponents(uint8_t *dst, const uint8_t *src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = std::min(dst[i], src[i]);
}

int32_t ac3_group_exponents(const uint8_t *raw, int32_t endmant, uint8_t *coded, int32_t strategy) {
  const int32_t n = ac3_exp_group_size(strategy);
  const int32_t groups = ac3_exp_groups(endmant, strategy);
  const int32_t count = 3 * groups;
  uint8_t e[kBins];
  e[0] = raw[0];
  // Each sent exponent is the minimum of its n bins, since a larger one would overflow the
  // mantissa of the largest coefficient. With n = 4, e[2] covers bins 5 to 8.
  for (int32_t i = 1; i <= count; ++i) {
    const uint8_t *r = raw + (i - 1) * n + 1;
    uint8_t m = r[0];
    for (int32_t j = 1; j < n; ++j) m = std::min(m, r[j]);
    e[i] = m;
  }
  // The first exponent is sent in 4 bits.
  if (e[0] > 15) e[0] = 15;
  // Limits rises, then falls, to 2 per step, only ever lowering values: 10, 3, 9 becomes 10, 3, 5
  // and then 5, 3, 5.
  for (int32_t i = 1; i <= count; ++i) e[i] = std::min<uint8_t>(e[i], e[i - 1] + 2);
  for (int32_t i = count - 1; i >= 0; --i) e[i] = std::min<uint8_t>(e[i], e[i + 1] + 2);
  coded[0] = e[0];
  // The last group may run past endmant: 223 under D45 gives 19 groups, so bins up to 228 are
  // written.
  for (int32_t i = 1; i <= count; ++i) std::memset(coded + (i - 1) * n + 1, e[i], n);
  return 7 * groups + 4;
}

int32_t ac3_exponent_stage_reference(uint8_t (*expstr)[kMaxChannels], uint8_t (*raw_exp)[kBins],
                                     uint8_t (*coded_exp)[kBins], int32_t ch, int lfe,
                                     int32_t endmant) {
  return ac3_exponent_stage_with<distance256, ac3_merge_exponents, ac3_group_exponents>(
      expstr, raw_exp, coded_exp, ch, lfe, endmant);
}

void ac3_exponent_dsp_init(ac3_exponent_dsp *dsp, uint32_t cpu_flags) {
  // Set first, so that the entry is filled whatever the flags say.
  dsp->exponent_stage = ac3_exponent_stage_c;
#if AC3KRN_SIMD_SSE2
  ac3_exponent_dsp_init_x86(dsp, cpu_flags);
#else
  (void)cpu_flags;
#endif
}
