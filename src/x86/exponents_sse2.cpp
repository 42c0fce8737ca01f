// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 forms of the exponent steps give the same distances, merged rows
// and grouped rows as the C forms.
// - psadbw sums the distances over the 256 bytes, and pminub merges.
// - The two differential-limit passes of the grouping run as scans over byte
//   lanes. The forward pass f[i] = min(e[i], f[i - 1] + 2) equals f[i] = min
//   over j <= i of (e[j] + 2 (i - j)), a running minimum. The backward pass
//   likewise takes a running minimum from the end (see group).
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "exponents/exponents.h"
#include "x86/exponents.h"
#include "x86/sse2.h"

namespace {
int32_t distance256(const uint8_t *a, const uint8_t *b) {
  __m128i sum = _mm_setzero_si128();
  for (int32_t i = 0; i < kBins; i += 16)
    sum = _mm_add_epi64(sum, _mm_sad_epu8(ac3_loadu128(a + i), ac3_loadu128(b + i)));
  return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
}

void merge(uint8_t *dst, const uint8_t *src, int32_t count) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16)
    ac3_storeu128(dst + i, _mm_min_epu8(ac3_loadu128(dst + i), ac3_loadu128(src + i)));
  if (i == count) return;
  // The last bins by one register that ends at count and overlaps bins
  // already merged (a minimum taken twice is the same): bins from count on
  // are read by the grouping unmerged, so they must not change.
  if (count >= 16) {
    const int32_t last = count - 16;
    ac3_storeu128(dst + last, _mm_min_epu8(ac3_loadu128(dst + last), ac3_loadu128(src + last)));
    return;
  }
  for (; i < count; ++i) dst[i] = std::min(dst[i], src[i]);
}

// Running minimum over the 16 byte lanes, lane 0 first, of v; the bytes
// shifted in are 0xFF.
inline __m128i scan_min_up(__m128i v) {
  const __m128i inf = _mm_set1_epi8(-1);
  v = _mm_min_epu8(v, _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(inf, 15)));
  v = _mm_min_epu8(v, _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(inf, 14)));
  v = _mm_min_epu8(v, _mm_or_si128(_mm_slli_si128(v, 4), _mm_srli_si128(inf, 12)));
  v = _mm_min_epu8(v, _mm_or_si128(_mm_slli_si128(v, 8), _mm_srli_si128(inf, 8)));
  return v;
}
// Running minimum from lane 15 down.
inline __m128i scan_min_down(__m128i v) {
  const __m128i inf = _mm_set1_epi8(-1);
  v = _mm_min_epu8(v, _mm_or_si128(_mm_srli_si128(v, 1), _mm_slli_si128(inf, 15)));
  v = _mm_min_epu8(v, _mm_or_si128(_mm_srli_si128(v, 2), _mm_slli_si128(inf, 14)));
  v = _mm_min_epu8(v, _mm_or_si128(_mm_srli_si128(v, 4), _mm_slli_si128(inf, 12)));
  v = _mm_min_epu8(v, _mm_or_si128(_mm_srli_si128(v, 8), _mm_slli_si128(inf, 8)));
  return v;
}
// Byte lane 15, or lane 0, of v in every lane.
inline __m128i broadcast_last(__m128i v) {
  return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(v, v), 0xFF), 0xFF);
}
inline __m128i broadcast_first(__m128i v) {
  return _mm_shuffle_epi32(_mm_shufflelo_epi16(_mm_unpacklo_epi8(v, v), 0x00), 0x00);
}

// The passes run on byte lanes, sixteen a register, each register rebased
// so that its values stay small: within a register starting at i0, the
// forward pass f[i0 + l] = min over j <= l of (e[i0 + j] + 2 (l - j)), and
// f[i0 - 1] + 2 (l + 1), is the running minimum of e[i0 + j] + 2 (15 - j)
// and f[i0 - 1] + 32, less 2 (15 - l); the backward pass likewise from the
// top with f[i0 + j] + 2 j and g[i0 + 16] + 32, less 2 l. Exponents are at
// most 24 and the padding 100, so every value lies in 0 .. 130 and no
// difference goes below 0.
int32_t group(const uint8_t *raw, int32_t endmant, uint8_t *coded, int32_t strategy) {
  const int32_t n = ac3_exp_group_size(strategy);
  const int32_t groups = ac3_exp_groups(endmant, strategy);
  const int32_t count = 3 * groups;
  // e[0 .. count], padded to whole registers.
  alignas(16) uint8_t e[272];
  const int32_t padded = (count + 1 + 15) & ~15;
  e[0] = std::min<uint8_t>(raw[0], 15);
  const __m128i zero = _mm_setzero_si128();
  // A copy of the row with room behind it: whole registers read past the
  // last group (values there only reach lanes that are discarded).
  alignas(16) uint8_t row[288];
  std::memcpy(row, raw, kBins);
  const uint8_t *r = row + 1;
  // Minimum of each n bytes from raw + 1, eight results per step.
  for (int32_t i = 0; i < count; i += 8) {
    __m128i m;
    if (n == 1) {
      m = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r + i)), zero);
    } else if (n == 2) {
      const __m128i v = ac3_loadu128(r + 2 * i);
      m = _mm_min_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_srli_epi16(v, 8));
    } else {
      const __m128i v0 = ac3_loadu128(r + 4 * i), v1 = ac3_loadu128(r + 4 * i + 16);
      auto pairs = [](__m128i v) {
        return _mm_min_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_srli_epi16(v, 8));
      };
      // Pair minima as 16-bit lanes, then the minimum of each two lanes.
      const __m128i p0 = pairs(v0), p1 = pairs(v1);
      const __m128i q0 = _mm_min_epi16(p0, _mm_srli_epi32(p0, 16));
      const __m128i q1 = _mm_min_epi16(p1, _mm_srli_epi32(p1, 16));
      m = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(q0, 16), 16),
                          _mm_srai_epi32(_mm_slli_epi32(q1, 16), 16));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i *>(e + 1 + i), _mm_packus_epi16(m, m));
  }
  std::memset(e + count + 1, 100, static_cast<size_t>(padded - count - 1));

  // Forward, register by register from the bottom.
  const __m128i down = _mm_setr_epi8(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m128i up = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m128i c32 = _mm_set1_epi8(32);
  __m128i carry = _mm_set1_epi8(-1);
  for (int32_t i = 0; i < padded; i += 16) {
    __m128i *p = reinterpret_cast<__m128i *>(e + i);
    const __m128i v = _mm_min_epu8(scan_min_up(_mm_add_epi8(_mm_load_si128(p), down)), carry);
    const __m128i f = _mm_sub_epi8(v, down);
    carry = _mm_add_epi8(broadcast_last(f), c32);
    _mm_store_si128(p, f);
  }
  // The padding must not pull the backward pass down.
  std::memset(e + count + 1, 100, static_cast<size_t>(padded - count - 1));
  // Backward, register by register from the top.
  carry = _mm_set1_epi8(-1);
  for (int32_t i = padded - 16; i >= 0; i -= 16) {
    __m128i *p = reinterpret_cast<__m128i *>(e + i);
    const __m128i v = _mm_min_epu8(scan_min_down(_mm_add_epi8(_mm_load_si128(p), up)), carry);
    const __m128i g = _mm_sub_epi8(v, up);
    carry = _mm_add_epi8(broadcast_first(g), c32);
    _mm_store_si128(p, g);
  }

  // Expand: coded[0] = e[0], then each e[i] over its n bins.
  coded[0] = e[0];
  alignas(16) uint8_t out[272];
  if (n == 1) {
    std::memcpy(coded + 1, e + 1, static_cast<size_t>(count));
    return 7 * groups + 4;
  }
  for (int32_t i = 0; i < count; i += 16) {
    const __m128i v = ac3_loadu128(e + 1 + i);
    const __m128i lo = _mm_unpacklo_epi8(v, v), hi = _mm_unpackhi_epi8(v, v);
    if (n == 2) {
      ac3_storeu128(out + 2 * i, lo);
      ac3_storeu128(out + 2 * i + 16, hi);
    } else {
      ac3_storeu128(out + 4 * i, _mm_unpacklo_epi16(lo, lo));
      ac3_storeu128(out + 4 * i + 16, _mm_unpackhi_epi16(lo, lo));
      ac3_storeu128(out + 4 * i + 32, _mm_unpacklo_epi16(hi, hi));
      ac3_storeu128(out + 4 * i + 48, _mm_unpackhi_epi16(hi, hi));
    }
  }
  std::memcpy(coded + 1, out, static_cast<size_t>(count * n));
  return 7 * groups + 4;
}
}  // namespace

int32_t ac3_exponent_stage_sse2(uint8_t (*expstr)[kMaxChannels], uint8_t (*raw_exp)[kBins],
                                uint8_t (*coded_exp)[kBins], int32_t ch, int lfe, int32_t endmant) {
  return ac3_exponent_stage_with<distance256, merge, group>(expstr, raw_exp, coded_exp, ch, lfe,
                                                            endmant);
}
#endif
