// SPDX-License-Identifier: BSD-2-Clause
// How the mantissas of each bit allocation pointer travel in the stream (the
// A/52 quantiser table). The mantissa writer quantises and packs by it and
// the SNR offset search prices by it, so both read this one table.
#pragma once

#include <cstdint>

struct ac3_bap_quantiser {
  int8_t levels;  // symmetric quantiser levels (bap 1 .. 5); 0: asymmetric (bap 6 .. 15) or none
  int8_t group;   // mantissas per code: 3 for bap 1 and 2, 2 for bap 4, 1 otherwise (0 for bap 0)
  int8_t bits;    // bits of one code (of the group code for bap 1, 2 and 4)
};

inline constexpr ac3_bap_quantiser ac3_bap_quantisers[16] = {
    {0, 0, 0},   // bap 0: no mantissa
    {3, 3, 5},   // three 3-level codes in 5 bits
    {5, 3, 7},   // three 5-level codes in 7 bits
    {7, 1, 3},   //
    {11, 2, 7},  // two 11-level codes in 7 bits
    {15, 1, 4},  //
    {0, 1, 5},   // bap 6 .. 13: bap - 1 bits
    {0, 1, 6},  {0, 1, 7},  {0, 1, 8},  {0, 1, 9},
    {0, 1, 10}, {0, 1, 11}, {0, 1, 12}, {0, 1, 14},  // bap 14
    {0, 1, 16},                                      // bap 15
};

// The multiplier of the member at position pos (0 first) of a group code of
// bap b: a group of three codes q0, q1, q2 with L levels is sent as
// q0 L^2 + q1 L + q2, a pair as q0 L + q1; missing members count as 0.
constexpr int32_t ac3_group_multiplier(int32_t bap, int32_t pos) {
  const ac3_bap_quantiser &q = ac3_bap_quantisers[bap];
  int32_t m = 1;
  for (int32_t i = pos + 1; i < q.group; ++i) m *= q.levels;
  return m;
}
