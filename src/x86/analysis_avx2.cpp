// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 forms of the analysis: the whole frame, the window and the raw
// exponents. A register holds sixteen samples or eight coefficients, and
// each lane runs the arithmetic of the SSE2 forms.
#include "simd.h"

#if AC3KRN_SIMD_AVX2
#include <immintrin.h>

#include "analysis/analysis.h"
#include "x86/analysis.h"
#include "x86/analysis_x86.h"
#include "x86/target.h"

namespace {
// x = (src * w) >> 15 for 256 samples, sixteen at a time, folded into the
// running maximum and minimum.
AC3_TARGET_AVX2 inline void window_half(const int16_t *src, const int16_t *w, int16_t *x,
                                        __m256i &hi, __m256i &lo) {
#pragma GCC unroll 16
  for (int32_t n = 0; n < kBins; n += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + n));
    const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i *>(w + n));
    const __m256i r = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(v, c), 1),
                                      _mm256_srli_epi16(_mm256_mullo_epi16(v, c), 15));
    _mm256_store_si256(reinterpret_cast<__m256i *>(x + n), r);
    hi = _mm256_max_epi16(hi, r);
    lo = _mm256_min_epi16(lo, r);
  }
}
}  // namespace

AC3_TARGET_AVX2 int32_t ac3_window_avx2(const int16_t *prev, const int16_t *cur, int16_t *x) {
  __m256i hi = _mm256_setzero_si256(), lo = _mm256_setzero_si256();
  window_half(prev, ac3_window_x86.w, x, hi, lo);
  window_half(cur, ac3_window_x86.w + kBins, x + kBins, hi, lo);
  const __m128i h = _mm_max_epi16(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
  const __m128i l = _mm_min_epi16(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
  const int32_t high = ac3_horizontal_max16(h), low = -ac3_horizontal_min16(l);
  return ac3_ilog2(static_cast<uint32_t>(high > low ? high : low));
}

AC3_TARGET_AVX2 void ac3_raw_exponents_avx2(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp) {
  const __m256i bias = _mm256_set1_epi32(norm_shift + 22 + 127);
  const __m256i byte = _mm256_set1_epi32(0xFF), above = _mm256_set1_epi32(23);
  for (int32_t k = 0; k < kBins; k += 32) {
    __m256i e[4];
    for (int32_t j = 0; j < 4; ++j) {
      __m256i *p = reinterpret_cast<__m256i *>(coef + k + 8 * j);
      const __m256i c = _mm256_loadu_si256(p);
      const __m256i f = _mm256_castps_si256(_mm256_cvtepi32_ps(c));
      const __m256i v = _mm256_sub_epi32(bias, _mm256_and_si256(_mm256_srli_epi32(f, 23), byte));
      const __m256i cleared = _mm256_cmpgt_epi32(v, above);  // e >= 24
      _mm256_storeu_si256(p, _mm256_andnot_si256(cleared, c));
      e[j] = v;  // -2 .. 28, or above 140 for a zero coefficient
    }
    // To bytes, the unsigned saturation limiting below at 0, then above at
    // 24; packing works within 128-bit halves: bring the bytes back in order.
    const __m256i w =
        _mm256_packus_epi16(_mm256_packs_epi32(e[0], e[1]), _mm256_packs_epi32(e[2], e[3]));
    const __m256i ordered =
        _mm256_min_epu8(_mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)),
                        _mm256_set1_epi8(24));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(raw_exp + k), ordered);
  }
}

namespace {
// The 256 new samples of a block of interleaved channels into rows, sixteen
// sample frames a step. A sample pair of channels 2c, 2c + 1 is a 32-bit
// lane: the channels of the pairs are taken apart by the masks of their
// halves and unsigned packing, which works within 128-bit halves (hence
// the final 64-bit permutation).
AC3_TARGET_AVX2 inline void split_pairs(__m256i a, __m256i b, int16_t *even, int16_t *odd) {
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  const __m256i e = _mm256_packus_epi32(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
  const __m256i o = _mm256_packus_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16));
  _mm256_store_si256(reinterpret_cast<__m256i *>(even), _mm256_permute4x64_epi64(e, 0xD8));
  _mm256_store_si256(reinterpret_cast<__m256i *>(odd), _mm256_permute4x64_epi64(o, 0xD8));
}

AC3_TARGET_AVX2 inline __m256i load_frames(const int16_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

AC3_TARGET_AVX2 void deinterleave2(const int16_t *in, int16_t (*cur)[kBins]) {
  for (int32_t i = 0; i < kBins; i += 16)
    split_pairs(load_frames(in + 2 * i), load_frames(in + 2 * i + 16), cur[0] + i, cur[1] + i);
}

AC3_TARGET_AVX2 void deinterleave4(const int16_t *in, int16_t (*cur)[kBins]) {
  // Eight frames are 16 lanes: the pairs (0, 1) at the even, (2, 3) at the
  // odd lanes.
  const __m256i gather = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (int32_t i = 0; i < kBins; i += 16) {
    __m256i col[2][2];
    for (int32_t h = 0; h < 2; ++h) {
      const __m256i a = _mm256_permutevar8x32_epi32(load_frames(in + 4 * (i + 8 * h)), gather);
      const __m256i b = _mm256_permutevar8x32_epi32(load_frames(in + 4 * (i + 8 * h) + 16), gather);
      col[0][h] = _mm256_permute2x128_si256(a, b, 0x20);
      col[1][h] = _mm256_permute2x128_si256(a, b, 0x31);
    }
    split_pairs(col[0][0], col[0][1], cur[0] + i, cur[1] + i);
    split_pairs(col[1][0], col[1][1], cur[2] + i, cur[3] + i);
  }
}

// Six channels: eight frames are 24 lanes in three registers, pair c of
// frame f at lane 3f + c. For each pair, the lanes of each register are
// moved into place (vpermd) and the three blended.
struct SixChannelLanes {
  int32_t index[3][3][8];  // [pair][register][lane]: the source lane
  int32_t from[3][8];      // [pair][lane]: the register it comes from
};
constexpr SixChannelLanes make_six_channel_lanes() {
  SixChannelLanes t{};
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t f = 0; f < 8; ++f) {
      const int32_t j = 3 * f + c;
      t.from[c][f] = j / 8;
      for (int32_t r = 0; r < 3; ++r) t.index[c][r][f] = r == j / 8 ? j % 8 : 0;
    }
  return t;
}
constexpr SixChannelLanes kSixLanes = make_six_channel_lanes();
template <int32_t Pair>
constexpr int32_t blend_mask(int32_t reg) {
  int32_t m = 0;
  for (int32_t f = 0; f < 8; ++f)
    if (kSixLanes.from[Pair][f] == reg) m |= 1 << f;
  return m;
}

AC3_TARGET_AVX2 inline __m256i six_channel_lanes(__m256i r, const int32_t *index) {
  return _mm256_permutevar8x32_epi32(r,
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i *>(index)));
}
template <int32_t Pair>
AC3_TARGET_AVX2 inline __m256i six_channel_pair(const __m256i *r) {
  const __m256i v =
      _mm256_blend_epi32(six_channel_lanes(r[0], kSixLanes.index[Pair][0]),
                         six_channel_lanes(r[1], kSixLanes.index[Pair][1]), blend_mask<Pair>(1));
  return _mm256_blend_epi32(v, six_channel_lanes(r[2], kSixLanes.index[Pair][2]),
                            blend_mask<Pair>(2));
}

AC3_TARGET_AVX2 void deinterleave6(const int16_t *in, int16_t (*cur)[kBins]) {
  for (int32_t i = 0; i < kBins; i += 16) {
    __m256i pair[3][2];
    for (int32_t h = 0; h < 2; ++h) {
      const int16_t *p = in + 6 * (i + 8 * h);
      const __m256i r[3] = {load_frames(p), load_frames(p + 16), load_frames(p + 32)};
      pair[0][h] = six_channel_pair<0>(r);
      pair[1][h] = six_channel_pair<1>(r);
      pair[2][h] = six_channel_pair<2>(r);
    }
    for (int32_t c = 0; c < 3; ++c)
      split_pairs(pair[c][0], pair[c][1], cur[2 * c] + i, cur[2 * c + 1] + i);
  }
}
// Three and five channels (sample frames of 6 and 10 bytes): eight frames
// are C registers of eight samples; channel c takes sample C k + c into lane
// k by one pshufb of each register it touches, the results ORed. Frames
// 0 .. 7 go to the low and 8 .. 15 to the high 128-bit half.
template <int32_t C>
struct OddChannelShuffles {
  uint8_t mask[C][C][32];  // [channel][register], both halves alike
};
template <int32_t C>
constexpr OddChannelShuffles<C> make_odd_channel_shuffles() {
  OddChannelShuffles<C> t{};
  for (int32_t c = 0; c < C; ++c)
    for (int32_t r = 0; r < C; ++r)
      for (int32_t k = 0; k < 8; ++k) {
        const int32_t j = C * k + c;
        for (int32_t half = 0; half < 2; ++half) {
          uint8_t *m = t.mask[c][r] + 16 * half + 2 * k;
          m[0] = j / 8 == r ? static_cast<uint8_t>(2 * (j % 8)) : 0x80;
          m[1] = j / 8 == r ? static_cast<uint8_t>(2 * (j % 8) + 1) : 0x80;
        }
      }
  return t;
}
template <int32_t C>
constexpr OddChannelShuffles<C> kOddShuffles = make_odd_channel_shuffles<C>();

template <int32_t C>
AC3_TARGET_AVX2 void deinterleave_odd(const int16_t *in, int16_t (*cur)[kBins]) {
  for (int32_t i = 0; i < kBins; i += 16) {
    __m256i r[C];
    for (int32_t j = 0; j < C; ++j)
      r[j] = _mm256_inserti128_si256(
          _mm256_castsi128_si256(
              _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + C * i + 8 * j))),
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + C * (i + 8) + 8 * j)), 1);
    for (int32_t c = 0; c < C; ++c) {
      __m256i v = _mm256_setzero_si256();
      for (int32_t j = 0; j < C; ++j) {
        // A register that holds no sample of the channel is skipped.
        bool used = false;
        for (int32_t k = 0; k < 8; ++k) used |= (C * k + c) / 8 == j;
        if (!used) continue;
        v = _mm256_or_si256(
            v, _mm256_shuffle_epi8(r[j], _mm256_loadu_si256(reinterpret_cast<const __m256i *>(
                                             kOddShuffles<C>.mask[c][j]))));
      }
      _mm256_store_si256(reinterpret_cast<__m256i *>(cur[c] + i), v);
    }
  }
}
// A row of 256 samples, sixteen at a time (a call of memcpy for 512 bytes
// costs more).
AC3_TARGET_AVX2 inline void copy_row(const int16_t *src, int16_t *dst) {
  for (int32_t i = 0; i < kBins; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), load_frames(src + i));
}
}  // namespace

// Runs the analysis of ac3_analyse_frame_c, but takes the block's new
// samples of all channels apart in the vector unit. Then it runs the same
// steps block by block and channel by channel.
AC3_TARGET_AVX2 void ac3_analyse_frame_avx2(const ac3_analysis_dsp &dsp, int16_t (*history)[kBins],
                                            const int16_t *samples, int32_t channels,
                                            int32_t (*coef)[kBins], uint8_t (*raw_exp)[kBins],
                                            int8_t (*norm_shift)[kMaxChannels]) {
  alignas(32) int16_t rows[kMaxChannels][kBins];
  alignas(32) int16_t x[kBlockSamples];
  for (int32_t b = 0; b < kBlocks; ++b) {
    const int16_t *in = samples + b * kBins * channels;
    // The next block's samples are requested while this one is transformed:
    // a stream read from a large buffer would otherwise wait for them.
    if (b + 1 < kBlocks) {
      const char *next = reinterpret_cast<const char *>(in + kBins * channels);
      for (int32_t o = 0; o < kBins * channels * 2; o += 64) _mm_prefetch(next + o, _MM_HINT_T0);
    }
    // One channel needs no taking apart.
    const int16_t *cur[kMaxChannels] = {in};
    if (channels > 1) {
      switch (channels) {
        case 2:
          deinterleave2(in, rows);
          break;
        case 3:
          deinterleave_odd<3>(in, rows);
          break;
        case 4:
          deinterleave4(in, rows);
          break;
        case 5:
          deinterleave_odd<5>(in, rows);
          break;
        default:
          deinterleave6(in, rows);
          break;
      }
      for (int32_t ch = 0; ch < channels; ++ch) cur[ch] = rows[ch];
    }
    for (int32_t ch = 0; ch < channels; ++ch) {
      const int32_t peak = dsp.window(history[ch], cur[ch], x);
      copy_row(cur[ch], history[ch]);
      // The normalisation brings the peak to 16384 .. 32767; its shift is
      // applied as the transform reads the block.
      const int32_t t = peak < 14 ? 14 - peak : 0;
      const int32_t row = ac3_row(b, ch);
      dsp.mdct(x, t, coef[row]);
      dsp.raw_exponents(coef[row], t - 8, raw_exp[row]);
      norm_shift[b][ch] = static_cast<int8_t>(t - 8);
    }
  }
}
#endif
