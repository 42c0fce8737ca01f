// The AVX2 form of the mantissa quantiser: every bin is quantised at once,
// eight per register. The symmetric code of bap 1 .. 5 and the asymmetric
// code of bap 6 .. 15 are both formed with the per-lane shifts of AVX2 (the
// same shifts, clamps and wraps as the scalar quantisers) and the one the
// bap selects is kept. Bap 3, 5 and 6 .. 15 get their width at once; the
// grouped baps 1, 2 and 4 keep their symmetric code with width 0 until
// their groups are combined from lists of their positions. The bins from
// endmant to the end of its group of eight get width and value 0.
#include "simd.h"

#if AC3KRN_SIMD_AVX2
#include <immintrin.h>

#include "bitstream/mantissa.h"
#include "common/bap.h"
#include "x86/dsp_x86.h"
#include "x86/mantissa_x86.h"

namespace {
// The quantiser table by bap as 32-bit lanes: levels (0 from bap 6 on),
// (levels - 1) / 2, and the bits of a code.
struct alignas(32) Lanes {
  int32_t levels[8];
  int32_t halves[8];
  int32_t bits[16];
};
constexpr Lanes make_lanes() {
  Lanes t{};
  for (int32_t b = 0; b < 16; ++b) {
    if (b < 8) {
      t.levels[b] = b <= 5 ? ac3_bap_quantisers[b].levels : 0;
      t.halves[b] = t.levels[b] > 0 ? (t.levels[b] - 1) / 2 : 0;
    }
    t.bits[b] = ac3_bap_quantisers[b].bits;
  }
  return t;
}
constexpr Lanes kLanes = make_lanes();

AC3_TARGET_AVX2 inline __m256i load8(const int32_t *p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
}

AC3_TARGET_AVX2 void quantise_all(const ac3_mantissa_block &in, const int8_t *shift, uint8_t *width,
                                  uint16_t *value) {
  const __m256i levels = load8(kLanes.levels);
  const __m256i halves = load8(kLanes.halves);
  const __m256i width_lo = load8(kLanes.bits);
  const __m256i width_hi = load8(kLanes.bits + 8);
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i c31 = _mm256_set1_epi32(31), five = _mm256_set1_epi32(5);
  const __m256i seven = _mm256_set1_epi32(7), three = _mm256_set1_epi32(3);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int32_t *coef = in.coef[0];
  const uint8_t *bap = in.bap[0];
  for (int32_t ch = 0; ch < in.channels; ++ch) {
    const int32_t end = in.endmant[ch];
    // Up to and including the chunk of bin end, which gets width 0.
    for (int32_t k0 = 0; k0 <= end && k0 < kBins; k0 += 8) {
      const int32_t p = ch * kBins + k0;
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(coef + p));
      const __m256i sh =
          _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(shift + p)));
      const __m256i b =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(bap + p)));
      // Symmetric: x = |c| * 2^s (shift counts clamped to 31 as scale()
      // does), t = min(((x * levels >> 24) + 1) >> 1, (levels - 1) / 2).
      const __m256i bi = _mm256_min_epu32(b, seven);
      const __m256i lv = _mm256_permutevar8x32_epi32(levels, bi);
      const __m256i hv = _mm256_permutevar8x32_epi32(halves, bi);
      const __m256i left = _mm256_min_epi32(_mm256_max_epi32(sh, zero), c31);
      const __m256i right =
          _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(zero, sh), zero), c31);
      const __m256i x = _mm256_srlv_epi32(_mm256_sllv_epi32(_mm256_abs_epi32(c), left), right);
      __m256i t = _mm256_srai_epi32(_mm256_mullo_epi32(x, lv), 24);
      t = _mm256_min_epi32(_mm256_srai_epi32(_mm256_add_epi32(t, one), 1), hv);
      const __m256i sign = _mm256_srai_epi32(c, 31);
      const __m256i q = _mm256_add_epi32(hv, _mm256_sub_epi32(_mm256_xor_si256(t, sign), sign));
      // Asymmetric: x = c * 2^(s + bits - 24), v = clamp((x + 1) >> 1).
      const __m256i wv = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(width_lo, b),
                                            _mm256_permutevar8x32_epi32(width_hi, b),
                                            _mm256_cmpgt_epi32(b, seven));
      const __m256i k = _mm256_add_epi32(sh, _mm256_sub_epi32(wv, _mm256_set1_epi32(24)));
      const __m256i kl = _mm256_min_epi32(_mm256_max_epi32(k, zero), c31);
      const __m256i kr = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(zero, k), zero), c31);
      const __m256i x2 = _mm256_srav_epi32(_mm256_sllv_epi32(c, kl), kr);
      const __m256i half = _mm256_sllv_epi32(one, _mm256_sub_epi32(wv, one));
      __m256i v = _mm256_srai_epi32(_mm256_add_epi32(x2, one), 1);
      v = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_sub_epi32(zero, half)),
                           _mm256_sub_epi32(half, one));
      v = _mm256_and_si256(v, _mm256_sub_epi32(_mm256_add_epi32(half, half), one));
      const __m256i asym = _mm256_cmpgt_epi32(b, five);
      const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(end - k0), lane);
      const __m256i val = _mm256_and_si256(_mm256_blendv_epi8(q, v, asym), inside);
      const __m256i now = _mm256_or_si256(
          asym, _mm256_or_si256(_mm256_cmpeq_epi32(b, three), _mm256_cmpeq_epi32(b, five)));
      const __m256i wd = _mm256_and_si256(wv, _mm256_and_si256(now, inside));
      // Eight 16-bit values and eight bytes (packing works within halves).
      const __m256i v16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(val, val), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(value + p), _mm256_castsi256_si128(v16));
      const __m256i w16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(wd, wd), 0x08);
      const __m128i w8 = _mm_packus_epi16(_mm256_castsi256_si128(w16), _mm256_castsi256_si128(w16));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(width + p), w8);
    }
  }
}
}  // namespace

AC3_TARGET_AVX2 void ac3_quantise_block_avx2(const ac3_mantissa_block &in, uint8_t *width,
                                             uint16_t *value) {
  alignas(16) int8_t shift[kMaxChannels * kBins];
  ac3_mantissa_shifts_sse2(in, shift);
  quantise_all(in, shift, width, value);
  // Only the grouped classes need lists.
  uint16_t list[kMaxChannels * kBins + 8];
  auto code = [&](int32_t p) { return static_cast<int32_t>(value[p]); };
  const int32_t n1 = ac3_list_class_sse2(in, 1, list, 0);
  ac3_combine_groups<1>(list, n1, width, value, code);
  const int32_t n2 = ac3_list_class_sse2(in, 2, list, 0);
  ac3_combine_groups<2>(list, n2, width, value, code);
  const int32_t n4 = ac3_list_class_sse2(in, 4, list, 0);
  ac3_combine_groups<4>(list, n4, width, value, code);
}
#endif
