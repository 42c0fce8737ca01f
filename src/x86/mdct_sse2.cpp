// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 form of the transform computes the same integers as the
// step-by-step transform (ac3_mdct_forward), with four complex values (four
// butterflies) per register.
//
// - The pre-rotation folds the rotation into its index arithmetic: it reads
//   x directly and writes Z in natural order.
// - The FFT does not reorder its input up front. The first five passes
//   (half-spans 1 .. 16) run on the vector in its natural order. There the
//   butterfly partner of position j in the pass of half-span m is j + 64 / m,
//   and the twiddle of a run depends only on its group, so every run is made
//   of whole registers. Then one bit-reversal move gives the order that the
//   step-by-step form has at that point, and the passes of half-spans 32 and
//   64 run on contiguous runs as in that form. The butterflies within a pass
//   do not depend on each other, so their order does not matter.
// - A sum of an int16 and a product term is formed in a 32-bit lane, shifted
//   and then cut to its low 16 bits, which is the step-by-step form's wrap.
// - Butterflies without a multiplication stay in 16-bit lanes: for int16 a
//   and b, floor((a + b) / 2) = (a & b) + ((a ^ b) >> 1) and
//   floor((a - b) / 2) = (a | ~b) - ((a ^ ~b) >> 1) are exact and cannot
//   wrap.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include <emmintrin.h>

#include "analysis/mdct_twiddles.h"
#include "x86/analysis.h"
#include "x86/mdct_sse2.h"
#include "x86/mdct_x86.h"
#include "x86/sse2.h"

void ac3_mdct_sse2(const int16_t *x, int32_t shift, int32_t *out) {
  alignas(16) int16_t y[256];  // 128 complex values
  alignas(16) int16_t z[256];
  ac3_mdct_pre_rotate_sse2(x, shift, y);

  // Half-spans 1 .. 16 in natural order.
  for (int32_t i = 0; i < 64; i += 4) ac3_plain4(y + 2 * i, y + 2 * (i + 64));
  for (int32_t i = 0; i < 32; i += 4) {
    ac3_plain4(y + 2 * i, y + 2 * (i + 32));
    ac3_minus_j4(y + 2 * (i + 64), y + 2 * (i + 96));
  }
  for (int32_t level = 2; level <= 4; ++level) ac3_mdct_natural_pass_sse2(y, level);
  ac3_mdct_bit_reverse_move(y, z);

  // Half-spans 32 and 64 on contiguous runs.
  for (int32_t g = 0; g < 2; ++g) {
    int16_t *base = z + 2 * 64 * g;
    ac3_general4<true>(base, base + 64, ac3_load128(ac3_mdct_pair_table.fft32_tr[0]),
                       ac3_load128(ac3_mdct_pair_table.fft32_ti[0]));
    for (int32_t t = 4; t < 32; t += 4)
      ac3_general4<false>(base + 2 * t, base + 2 * (t + 32),
                          ac3_load128(ac3_mdct_pair_table.fft32_tr[t]),
                          ac3_load128(ac3_mdct_pair_table.fft32_ti[t]));
  }
  ac3_general4<true>(z, z + 128, ac3_load128(ac3_mdct_pair_table.fft64_tr[0]),
                     ac3_load128(ac3_mdct_pair_table.fft64_ti[0]));
  for (int32_t t = 4; t < 64; t += 4)
    ac3_general4<false>(z + 2 * t, z + 2 * (t + 64), ac3_load128(ac3_mdct_pair_table.fft64_tr[t]),
                        ac3_load128(ac3_mdct_pair_table.fft64_ti[t]));

  // Post-rotate: out[2k] from Z[k], out[2k + 1] = out[255 - 2k'] from
  // Z[k'] with k' = 127 - k; four k per register, the odd ones reversed.
  for (int32_t k = 0; k < 128; k += 4) {
    const int32_t km = 124 - k;
    const __m128i even = _mm_srai_epi32(
        _mm_madd_epi16(ac3_load128(z + 2 * k), ac3_load128(ac3_mdct_pair_table.post_even[k])), 15);
    const __m128i odd = _mm_srai_epi32(
        _mm_madd_epi16(ac3_load128(z + 2 * km), ac3_load128(ac3_mdct_pair_table.post_odd[km])), 15);
    const __m128i odd_rev = _mm_shuffle_epi32(odd, 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k), _mm_unpacklo_epi32(even, odd_rev));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k + 4),
                     _mm_unpackhi_epi32(even, odd_rev));
  }
}

#endif
