// SPDX-License-Identifier: BSD-2-Clause
// The exponent stage in byte lanes (ac3_exponent_stage_lanes, the C form
// on targets with vector registers): the strategies, rows and bits of
// ac3_exponent_stage_reference, in loops a compiler can vectorise. Like
// that form it expects raw exponents in 0 .. 24 and endmant up to 253.
//
// - The distance is a sum of absolute byte differences, the merge a
//   byte-wise minimum (both whole vectors on every instruction set).
// - The grouping works on a fixed number of exponents per strategy, as many
//   as endmant 253 needs (16 for the short rows of the LFE channel), and
//   sets aside what lies past the row's last exponent.
// - The two differential limits are not run as the step-by-step form's
//   sequential passes. The forward pass leaves f[i] = min over d >= 0 of
//   (e[i - d] + 2d), and since every exponent lies in 0 .. 24, a term with
//   d >= 13 (at least 26) never goes below e[i]: f[i] is the minimum over
//   d = 0 .. 15, which four doubling steps form with no dependence between
//   positions, g[i] = min(g[i], g[i - s] + 2s) for s = 1, 2, 4, 8. The
//   backward pass likewise from the other side. Positions outside the
//   exponents hold a value that no such term can bring below 24.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "exponents/exponents.h"

namespace {

int32_t distance256(const uint8_t *__restrict a, const uint8_t *__restrict b) {
  int32_t d = 0;
  for (int32_t i = 0; i < kBins; ++i) d += std::abs(a[i] - b[i]);
  return d;
}

void merge(uint8_t *__restrict dst, const uint8_t *__restrict src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = std::min(dst[i], src[i]);
}

// Exponents e[i] sit at kPad + i of a buffer with kPad entries of room on
// each side, in whole blocks of 16.
constexpr int32_t kBlock = 16;
constexpr int32_t kPad = 16;
constexpr int32_t kBuffer = kPad + kBins + kPad;
// Above every exponent (24), and still within a byte with the largest step
// (2 * 8) added.
constexpr uint8_t kFar = 64;

// One doubling step of the forward (Step > 0) or backward (Step < 0) limit
// over the first Size positions.
template <int32_t Step, int32_t Size>
inline void limit_step(const uint8_t *__restrict src, uint8_t *__restrict dst) {
  constexpr int32_t add = 2 * (Step > 0 ? Step : -Step);
  const uint8_t *s = src + kPad;
  uint8_t *d = dst + kPad;
  for (int32_t i = 0; i < Size; ++i)
    d[i] = std::min<uint8_t>(s[i], static_cast<uint8_t>(s[i - Step] + add));
}

// ac3_group_exponents for N bins per exponent (raw exponents 0 .. 24), on
// the first Size exponents (a fixed multiple of 16, at least count + 1):
// the entries past e[count] are worked on too and then set aside.
template <int32_t N, int32_t Size>
int32_t group_n(const uint8_t *raw, int32_t endmant, uint8_t *coded) {
  constexpr int32_t strategy = N == 1 ? kExpD15 : N == 2 ? kExpD25 : kExpD45;
  const int32_t groups = ac3_exp_groups(endmant, strategy);
  const int32_t count = 3 * groups;

  alignas(16) uint8_t buf[2][kBuffer];
  std::memset(buf, kFar, sizeof buf);
  uint8_t *e = buf[0] + kPad;
  e[0] = std::min<uint8_t>(raw[0], 15);
  // e[1 + i] = minimum of bins 1 + N i .. N (i + 1), up to bin N (Size - 1)
  // (within the row's 256 bins for each Size).
  const uint8_t *r = raw + 1;
  for (int32_t i = 0; i < Size - 1; ++i) {
    uint8_t m = r[N * i];
    for (int32_t k = 1; k < N; ++k) m = std::min(m, r[N * i + k]);
    e[1 + i] = m;
  }

  // Forward: the entries past e[count] only look further right.
  limit_step<1, Size>(buf[0], buf[1]);
  limit_step<2, Size>(buf[1], buf[0]);
  limit_step<4, Size>(buf[0], buf[1]);
  limit_step<8, Size>(buf[1], buf[0]);
  // Backward, with everything past e[count] out of reach.
  std::memset(e + count + 1, kFar, static_cast<size_t>(Size + kPad - count - 1));
  limit_step<-1, Size>(buf[0], buf[1]);
  limit_step<-2, Size>(buf[1], buf[0]);
  limit_step<-4, Size>(buf[0], buf[1]);
  limit_step<-8, Size>(buf[1], buf[0]);

  // Expand: coded[0] = e[0], then each e[i] over its N bins, exactly up to
  // bin count * N.
  coded[0] = e[0];
  if constexpr (N == 1) {
    std::memcpy(coded + 1, e + 1, static_cast<size_t>(count));
  } else {
    alignas(16) uint8_t out[N * Size];
    for (int32_t i = 0; i < Size; ++i)
      for (int32_t k = 0; k < N; ++k) out[N * i + k] = e[1 + i];
    std::memcpy(coded + 1, out, static_cast<size_t>(count * N));
  }
  return 7 * groups + 4;
}

// The sizes: one block for short rows (the LFE channel's), else enough for
// every endmant up to 253 (252, 126 and 63 exponents after e[0]).
template <int32_t N>
int32_t group_sized(const uint8_t *raw, int32_t endmant, uint8_t *coded) {
  constexpr int32_t strategy = N == 1 ? kExpD15 : N == 2 ? kExpD25 : kExpD45;
  if (3 * ac3_exp_groups(endmant, strategy) < kBlock)
    return group_n<N, kBlock>(raw, endmant, coded);
  return group_n<N, kBins / N>(raw, endmant, coded);
}

int32_t group(const uint8_t *raw, int32_t endmant, uint8_t *coded, int32_t strategy) {
  switch (strategy) {
    case kExpD15:
      return group_sized<1>(raw, endmant, coded);
    case kExpD25:
      return group_sized<2>(raw, endmant, coded);
    default:
      return group_sized<4>(raw, endmant, coded);
  }
}

}  // namespace

int32_t ac3_exponent_stage_lanes(uint8_t (*expstr)[kMaxChannels], uint8_t (*raw_exp)[kBins],
                                 uint8_t (*coded_exp)[kBins], int32_t ch, int lfe,
                                 int32_t endmant) {
  return ac3_exponent_stage_with<distance256, merge, group>(expstr, raw_exp, coded_exp, ch, lfe,
                                                            endmant);
}
