// What the SSE2 and AVX2 forms of the mantissa quantiser share: the
// quantiser shift of every bin, and the combination of listed members into
// group codes.
#pragma once

#include <cstdint>

#include "bitstream/mantissa.h"
#include "common/bap.h"

// The quantiser shift of every bin, exp - norm_shift + 1 (-5 .. 33), at
// ch * kBins + k (x86/mantissa_sse2.cpp).
void ac3_mantissa_shifts_sse2(const ac3_mantissa_block &in, int8_t *shift);

// Combines the codes at consecutive list members of bap Bap into the group
// code at the first member of each group (width: the group code's bits); the
// other members get value 0. code(p) gives the symmetric code of position p.
template <int32_t Bap, class Code>
inline void ac3_combine_groups(const uint16_t *list, int32_t count, uint8_t *width, uint16_t *value,
                               Code &&code) {
  constexpr ac3_bap_quantiser q = ac3_bap_quantisers[Bap];
  constexpr int32_t m0 = ac3_group_multiplier(Bap, 0), m1 = ac3_group_multiplier(Bap, 1);
  constexpr int32_t m2 = ac3_group_multiplier(Bap, 2);
  static_assert(q.group == 2 || q.group == 3);
  for (int32_t i = 0; i < count; i += q.group) {
    const int32_t first = list[i];
    int32_t sum = m0 * code(first);
    if (i + 1 < count) {
      const int32_t p = list[i + 1];
      sum += m1 * code(p);
      value[p] = 0;
    }
    if (q.group == 3 && i + 2 < count) {
      const int32_t p = list[i + 2];
      sum += m2 * code(p);
      value[p] = 0;
    }
    width[first] = static_cast<uint8_t>(q.bits);
    value[first] = static_cast<uint16_t>(sum);
  }
}
