// SPDX-License-Identifier: BSD-2-Clause
// The grouped mantissas of bap 1, 2 and 4 from lists of their bins, shared by
// the quantiser's C form and its AVX2 form.
#pragma once

#include <cstdint>

#include "common/bap.h"

// The groups of bap Bap from the list of its bins in stream order: the code
// of each group (members missing at the end count as 0) at its first member
// with the group's width; the other members get value 0 (their width is
// already 0).
template <int32_t Bap>
inline void ac3_combine_groups(const uint16_t *list, int32_t count, uint8_t *width,
                               uint16_t *value) {
  constexpr ac3_bap_quantiser q = ac3_bap_quantisers[Bap];
  constexpr int32_t m0 = ac3_group_multiplier(Bap, 0), m1 = ac3_group_multiplier(Bap, 1);
  static_assert(q.group == 2 || q.group == 3);
  int32_t i = 0;
  for (; i + q.group <= count; i += q.group) {
    // Every load before the stores, which the compiler would otherwise keep
    // in order (it cannot know that the members differ).
    const int32_t first = list[i], second = list[i + 1];
    int32_t sum = m0 * value[first] + m1 * value[second];
    if constexpr (q.group == 3) {
      const int32_t third = list[i + 2];
      sum += value[third];
      value[third] = 0;
    }
    value[second] = 0;
    value[first] = static_cast<uint16_t>(sum);
    width[first] = static_cast<uint8_t>(q.bits);
  }
  if (i == count) return;
  const int32_t first = list[i];
  int32_t sum = m0 * value[first];
  if (i + 1 < count) {
    const int32_t second = list[i + 1];
    sum += m1 * value[second];
    value[second] = 0;
  }
  value[first] = static_cast<uint16_t>(sum);
  width[first] = static_cast<uint8_t>(q.bits);
}
