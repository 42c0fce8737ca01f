#include "analysis/frame_driver.h"

#include <algorithm>
#include <cstring>

#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include <emmintrin.h>
#endif
// The AVX2 steps are compiled for that target alone and chosen at run time.
#if AC3KRN_SIMD_AVX2
#define AC3KRN_ANALYSIS_AVX2 1
#include <immintrin.h>
#else
#define AC3KRN_ANALYSIS_AVX2 0
#endif

#include "analysis/fixed_point.h"
#include "analysis/mdct.h"
#include "analysis/mdct_window.h"
#include "api/handle.h"
#include "api/setup.h"
#include "bitalloc/snr_search.h"
#include "bitstream/crc.h"
#include "bitstream/frame_syntax.h"
#include "exponents/exponents.h"

namespace {
constexpr uint8_t kLog2Table[256] = {
#define L4(v) v, v, v, v
#define L16(v) L4(v), L4(v), L4(v), L4(v)
    // clang-format off
    0, 0, 1, 1, L4(2), L4(3), L4(3), L16(4), L16(5), L16(5), L16(6), L16(6), L16(6), L16(6),
    L16(7), L16(7), L16(7), L16(7), L16(7), L16(7), L16(7), L16(7),
// clang-format on
#undef L16
#undef L4
};
}  // namespace

int32_t ac3_ilog2(uint32_t v) {
  int32_t r = 0;
  if (v >= 65536) {
    r += 16;
    v >>= 16;
  }
  if (v >= 256) {
    r += 8;
    v >>= 8;
  }
  return r + kLog2Table[v];
}

int32_t ac3_peak_log2(const int16_t *x, int32_t count) {
  uint32_t bits = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = x[i];
    bits |= static_cast<uint32_t>(v < 0 ? -v : v);
  }
  return ac3_ilog2(bits);
}

void ac3_scale_block(int16_t *x, int32_t count, int32_t n) {
  if (n > 0) {
    for (int32_t i = 0; i < count; ++i) x[i] = ac3_wrap16(ac3_shl(x[i], n));
  } else if (n < 0) {
    for (int32_t i = 0; i < count; ++i) x[i] = static_cast<int16_t>(ac3_shr(x[i], -n));
  }
}

void ac3_raw_exponents(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp) {
  for (int32_t k = 0; k < 256; ++k) {
    const int32_t c = coef[k];
    if (c == 0) {
      raw_exp[k] = 24;
      continue;
    }
    // 22 rather than 23: with the mantissa scaling of the quantiser, this
    // exponent makes a decoder read the coefficient at its true level.
    int32_t e = norm_shift - ac3_ilog2(static_cast<uint32_t>(c < 0 ? -c : c)) + 22;
    if (e < 0) {
      e = 0;  // at or above full scale: the mantissa saturates
    } else if (e >= 24) {
      e = 24;
      coef[k] = 0;
    }
    raw_exp[k] = static_cast<uint8_t>(e);
  }
}

int8_t ac3_analyse_block(ac3_encoder_state *s, const int16_t *samples, int32_t channels, int32_t ch,
                         int32_t b, int16_t *x, int32_t *coef, uint8_t *raw_exp) {
  int16_t *history = s->prev_samples[ch];
  std::memcpy(x, history, 256 * sizeof(int16_t));
  const int16_t *in = samples + b * 256 * channels + ch;
  for (int32_t i = 0; i < 256; ++i) {
    const int16_t v = in[i * channels];
    x[256 + i] = v;
    history[i] = v;
  }
  for (int32_t n = 0; n < 256; ++n) {
    const int32_t w = ac3_mdct_window[n];
    x[n] = static_cast<int16_t>(ac3_mul_q15(x[n], w));
    x[511 - n] = static_cast<int16_t>(ac3_mul_q15(x[511 - n], w));
  }
  int32_t t = 14 - ac3_peak_log2(x, 512);
  if (t < 0) t = 0;
  ac3_scale_block(x, 512, t);
  const int32_t norm_shift = t - 8;
  ac3_mdct_forward_reference(x, coef);
  ac3_raw_exponents(coef, norm_shift, raw_exp);
  return static_cast<int8_t>(norm_shift);
}

void ac3_analyse_frame_reference(ac3_encoder_state *s, const int16_t *samples, int32_t (*coef)[256],
                                 uint8_t (*raw_exp)[256], int8_t (*norm_shift)[6]) {
  const int32_t channels = s->total_channels;
  int16_t block_samples[512];
  for (int32_t ch = 0; ch < channels; ++ch)
    for (int32_t b = 0; b < 6; ++b)
      norm_shift[b][ch] = ac3_analyse_block(s, samples, channels, ch, b, block_samples,
                                            coef[b * 6 + ch], raw_exp[b * 6 + ch]);
}

#if AC3KRN_SIMD_SSE2
namespace {
// The window over the whole block: w[n] and w[511 - n] = w[n].
struct FullWindow {
  alignas(32) int16_t w[512];
};
constexpr FullWindow make_full_window() {
  FullWindow f{};
  for (int32_t n = 0; n < 256; ++n) f.w[n] = f.w[511 - n] = ac3_mdct_window[n];
  return f;
}
constexpr FullWindow kWindow = make_full_window();

inline __m128i load(const int16_t *p) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
}
inline __m128i loadu(const int16_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// x = (src * w) >> 15 for 256 samples (the product of the int16 sample and
// the non-negative window fits 16 bits after the shift, as in the
// reference); returns the running max and min of the results folded in.
inline void window_half(const int16_t *src, const int16_t *w, int16_t *x, __m128i &hi,
                        __m128i &lo) {
  for (int32_t n = 0; n < 256; n += 8) {
    const __m128i v = loadu(src + n), c = load(w + n);
    const __m128i p_lo = _mm_mullo_epi16(v, c), p_hi = _mm_mulhi_epi16(v, c);
    // Bits 15 .. 30 of the 32-bit product.
    const __m128i r = _mm_or_si128(_mm_slli_epi16(p_hi, 1), _mm_srli_epi16(p_lo, 15));
    _mm_store_si128(reinterpret_cast<__m128i *>(x + n), r);
    hi = _mm_max_epi16(hi, r);
    lo = _mm_min_epi16(lo, r);
  }
}

inline int32_t horizontal_max(__m128i v) {
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
  v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
  return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}
inline int32_t horizontal_min(__m128i v) {
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0xB1));
  v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
  return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}

// Raw exponents of a transform output, four at a time. The coefficients
// of ac3_mdct_forward are sums of two Q15 products shifted by 15, so their
// magnitude stays below 2^17 and their conversion to float is exact: the
// float's exponent field is 127 + floor(log2 |c|), and 0 for c = 0, which
// then lands above 24 like every exponent the reference clamps to 24 (and
// whose coefficient it clears).
inline void raw_exponents_fast(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp) {
  const __m128i bias = _mm_set1_epi32(norm_shift + 22 + 127);
  const __m128i limit = _mm_set1_epi32(24);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t k = 0; k < 256; k += 16) {
    __m128i e[4];
    for (int32_t j = 0; j < 4; ++j) {
      __m128i *p = reinterpret_cast<__m128i *>(coef + k + 4 * j);
      const __m128i c = _mm_loadu_si128(p);
      const __m128i f = _mm_castps_si128(_mm_cvtepi32_ps(c));
      const __m128i log2 = _mm_and_si128(_mm_srli_epi32(f, 23), _mm_set1_epi32(0xFF));
      __m128i v = _mm_sub_epi32(bias, log2);
      const __m128i cleared = _mm_cmpgt_epi32(v, _mm_set1_epi32(23));  // e >= 24
      _mm_storeu_si128(p, _mm_andnot_si128(cleared, c));
      // Clamp to 0 .. 24.
      v = _mm_or_si128(_mm_and_si128(cleared, limit), _mm_andnot_si128(cleared, v));
      e[j] = _mm_andnot_si128(_mm_cmplt_epi32(v, zero), v);
    }
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(e[0], e[1]), _mm_packs_epi32(e[2], e[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(raw_exp + k), bytes);
  }
}

// The window and raw-exponent steps with SSE2, one block at a time.
struct Sse2Steps {
  // Windows prev (first half) and cur (second half) into x; returns the
  // largest magnitude of the result.
  static int32_t window(const int16_t *prev, const int16_t *cur, int16_t *x) {
    __m128i hi = _mm_set1_epi16(0), lo = _mm_set1_epi16(0);
    window_half(prev, kWindow.w, x, hi, lo);
    window_half(cur, kWindow.w + 256, x + 256, hi, lo);
    return std::max(horizontal_max(hi), -horizontal_min(lo));
  }
  static void raw_exponents(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp) {
    raw_exponents_fast(coef, norm_shift, raw_exp);
  }
};

#if AC3KRN_ANALYSIS_AVX2
// The same steps sixteen samples or eight coefficients per AVX2 register,
// lane for lane the SSE2 arithmetic. Compiled for AVX2 alone and called out
// of line from the common loop.
struct Avx2Steps {
  __attribute__((target("avx2"), noinline)) static int32_t window(const int16_t *prev,
                                                                  const int16_t *cur, int16_t *x) {
    __m256i hi = _mm256_setzero_si256(), lo = _mm256_setzero_si256();
    for (int32_t n = 0; n < 512; n += 16) {
      const int16_t *src = n < 256 ? prev + n : cur + (n - 256);
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
      const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i *>(kWindow.w + n));
      const __m256i r = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(v, c), 1),
                                        _mm256_srli_epi16(_mm256_mullo_epi16(v, c), 15));
      _mm256_store_si256(reinterpret_cast<__m256i *>(x + n), r);
      hi = _mm256_max_epi16(hi, r);
      lo = _mm256_min_epi16(lo, r);
    }
    const __m128i h = _mm_max_epi16(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
    const __m128i l = _mm_min_epi16(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
    return std::max(horizontal_max(h), -horizontal_min(l));
  }
  __attribute__((target("avx2"), noinline)) static void raw_exponents(int32_t *coef,
                                                                      int32_t norm_shift,
                                                                      uint8_t *raw_exp) {
    const __m256i bias = _mm256_set1_epi32(norm_shift + 22 + 127);
    const __m256i byte = _mm256_set1_epi32(0xFF), limit = _mm256_set1_epi32(24);
    const __m256i zero = _mm256_setzero_si256(), above = _mm256_set1_epi32(23);
    for (int32_t k = 0; k < 256; k += 32) {
      __m256i e[4];
      for (int32_t j = 0; j < 4; ++j) {
        __m256i *p = reinterpret_cast<__m256i *>(coef + k + 8 * j);
        const __m256i c = _mm256_loadu_si256(p);
        const __m256i f = _mm256_castps_si256(_mm256_cvtepi32_ps(c));
        const __m256i v = _mm256_sub_epi32(bias, _mm256_and_si256(_mm256_srli_epi32(f, 23), byte));
        const __m256i cleared = _mm256_cmpgt_epi32(v, above);  // e >= 24
        _mm256_storeu_si256(p, _mm256_andnot_si256(cleared, c));
        e[j] = _mm256_max_epi32(_mm256_min_epi32(v, limit), zero);
      }
      // Packing works within 128-bit halves: bring the bytes back in order.
      const __m256i w =
          _mm256_packus_epi16(_mm256_packs_epi32(e[0], e[1]), _mm256_packs_epi32(e[2], e[3]));
      const __m256i ordered =
          _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(raw_exp + k), ordered);
    }
  }
};

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool g_avx2 = cpu_has_avx2();
#endif

// Block b of every channel: deinterleaved samples in cur, history in the
// state (then replaced by cur).
template <int32_t Channels, typename Steps>
void analyse_blocks(ac3_encoder_state *s, const int16_t *samples, int32_t (*coef)[256],
                    uint8_t (*raw_exp)[256], int8_t (*norm_shift)[6]) {
  alignas(32) int16_t cur[Channels][256];
  alignas(32) int16_t x[512];
  for (int32_t b = 0; b < 6; ++b) {
    // One pass over the interleaved input of the block for all channels.
    const int16_t *in = samples + b * 256 * Channels;
    for (int32_t i = 0; i < 256; ++i)
      for (int32_t ch = 0; ch < Channels; ++ch) cur[ch][i] = in[i * Channels + ch];
    for (int32_t ch = 0; ch < Channels; ++ch) {
      // floor(log2) of the OR of the magnitudes is that of the largest one.
      const int32_t peak = Steps::window(s->prev_samples[ch], cur[ch], x);
      std::memcpy(s->prev_samples[ch], cur[ch], sizeof cur[ch]);
      int32_t t = 14 - ac3_ilog2(static_cast<uint32_t>(peak));
      if (t < 0) t = 0;
      // The normalising shift is applied as the transform reads the block.
      const int32_t row = b * 6 + ch;
      ac3_mdct_forward_shifted(x, t, coef[row]);
      Steps::raw_exponents(coef[row], t - 8, raw_exp[row]);
      norm_shift[b][ch] = static_cast<int8_t>(t - 8);
    }
  }
}

template <typename Steps>
void analyse_frame_with(ac3_encoder_state *s, const int16_t *samples, int32_t (*coef)[256],
                        uint8_t (*raw_exp)[256], int8_t (*norm_shift)[6]) {
  switch (s->total_channels) {
    case 1:
      return analyse_blocks<1, Steps>(s, samples, coef, raw_exp, norm_shift);
    case 2:
      return analyse_blocks<2, Steps>(s, samples, coef, raw_exp, norm_shift);
    case 3:
      return analyse_blocks<3, Steps>(s, samples, coef, raw_exp, norm_shift);
    case 4:
      return analyse_blocks<4, Steps>(s, samples, coef, raw_exp, norm_shift);
    case 5:
      return analyse_blocks<5, Steps>(s, samples, coef, raw_exp, norm_shift);
    default:
      return analyse_blocks<6, Steps>(s, samples, coef, raw_exp, norm_shift);
  }
}
}  // namespace

ac3_frame_analyser ac3_frame_analyser_sse2() { return analyse_frame_with<Sse2Steps>; }

ac3_frame_analyser ac3_frame_analyser_avx2() {
#if AC3KRN_ANALYSIS_AVX2
  if (g_avx2) return analyse_frame_with<Avx2Steps>;
#endif
  return nullptr;
}

void ac3_analyse_frame(ac3_encoder_state *s, const int16_t *samples, int32_t (*coef)[256],
                       uint8_t (*raw_exp)[256], int8_t (*norm_shift)[6]) {
#if AC3KRN_ANALYSIS_AVX2
  if (g_avx2) return analyse_frame_with<Avx2Steps>(s, samples, coef, raw_exp, norm_shift);
#endif
  analyse_frame_with<Sse2Steps>(s, samples, coef, raw_exp, norm_shift);
}
#else
void ac3_analyse_frame(ac3_encoder_state *s, const int16_t *samples, int32_t (*coef)[256],
                       uint8_t (*raw_exp)[256], int8_t (*norm_shift)[6]) {
  ac3_analyse_frame_reference(s, samples, coef, raw_exp, norm_shift);
}
ac3_frame_analyser ac3_frame_analyser_sse2() { return nullptr; }
ac3_frame_analyser ac3_frame_analyser_avx2() { return nullptr; }
#endif

namespace {
// The stages of one frame in order. Fast selects the optimised forms of the
// analysis, exponent, search and writing stages; both choices give the same
// bytes.
template <bool Fast>
int32_t encode_frame(ac3_krn_handle *handle, uint8_t *out, const int16_t *samples) {
  ac3_encoder_state *s = handle->state;
  const int32_t channels = s->total_channels;

  int32_t coef[36][256];
  // raw_exp and bap share one area: the raw exponents are dead once the last
  // channel's exponents are coded, before the search writes the first bap.
  uint8_t exp_bap_area[36][256];
  uint8_t(&raw_exp)[36][256] = exp_bap_area;
  uint8_t(&bap)[36][256] = exp_bap_area;
  uint8_t coded_exp[36][256];
  uint8_t expstr[6][6];
  int8_t norm_shift[6][6];
  int32_t exp_bits = 0;

  // Channels are independent through the exponent stage, so the analysis of
  // all channels may run before the exponents of the first.
  if constexpr (Fast)
    ac3_analyse_frame(s, samples, coef, raw_exp, norm_shift);
  else
    ac3_analyse_frame_reference(s, samples, coef, raw_exp, norm_shift);
  for (int32_t ch = 0; ch < channels; ++ch) {
    exp_bits += Fast ? ac3_exponent_stage(expstr, raw_exp, coded_exp, ch, ch == s->lfe_index,
                                          s->endmant[ch])
                     : ac3_exponent_stage_reference(expstr, raw_exp, coded_exp, ch,
                                                    ch == s->lfe_index, s->endmant[ch]);
  }

  const int32_t r = Fast ? ac3_snr_search(s, coded_exp, bap, expstr, exp_bits)
                         : ac3_snr_search_reference(s, coded_exp, bap, expstr, exp_bits);
  if (r < 0) return r;

  ac3_emit_sync_and_bsi(s, out);
  for (int32_t b = 0; b < 6; ++b) {
    if constexpr (Fast)
      ac3_emit_audio_block(s, expstr[b], coded_exp + b * 6, bap + b * 6, coef + b * 6,
                           norm_shift[b], b);
    else
      ac3_emit_audio_block_reference(s, expstr[b], coded_exp + b * 6, bap + b * 6, coef + b * 6,
                                     norm_shift[b], b);
  }
  return ac3_finish_frame(s);
}
}  // namespace

int32_t ac3_encode_sync_frame(ac3_krn_handle *handle, uint8_t *out, int32_t,
                              const int16_t *samples) {
  return encode_frame<true>(handle, out, samples);
}

int32_t ac3_encode_sync_frame_reference(ac3_krn_handle *handle, uint8_t *out, int32_t,
                                        const int16_t *samples) {
  return encode_frame<false>(handle, out, samples);
}
