#include "analysis/frame_driver.h"

#include <cstring>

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
    0, 0, 1, 1, L4(2), L4(3), L4(3), L16(4), L16(5), L16(5), L16(6), L16(6), L16(6), L16(6),
    L16(7), L16(7), L16(7), L16(7), L16(7), L16(7), L16(7), L16(7),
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

int8_t ac3_analyse_block(ac3_encoder_state *s, const int16_t *samples, int32_t channels,
                         int32_t ch, int32_t b, int16_t *x, int32_t *coef, uint8_t *raw_exp) {
  int16_t *history = s->prev_samples[ch];
  std::memcpy(x, history, 256 * sizeof(int16_t));
  const int16_t *in = samples + b * 256 * channels + ch;
  for (int32_t i = 0; i < 256; ++i) {
    const int16_t v = in[i * channels];
    x[256 + i] = v;
    history[i] = v;
  }
  for (int32_t n = 0; n < 256; ++n) {
    const int32_t w = mdct_window[n];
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

void ac3_analyse_frame_reference(ac3_encoder_state *s, const int16_t *samples,
                                 int32_t (*coef)[256], uint8_t (*raw_exp)[256],
                                 int8_t (*norm_shift)[6]) {
  const int32_t channels = s->total_channels;
  int16_t block_samples[512];
  for (int32_t ch = 0; ch < channels; ++ch)
    for (int32_t b = 0; b < 6; ++b)
      norm_shift[b][ch] = ac3_analyse_block(s, samples, channels, ch, b, block_samples,
                                            coef[b * 6 + ch], raw_exp[b * 6 + ch]);
}

void ac3_analyse_frame(ac3_encoder_state *s, const int16_t *samples, int32_t (*coef)[256],
                       uint8_t (*raw_exp)[256], int8_t (*norm_shift)[6]) {
  ac3_analyse_frame_reference(s, samples, coef, raw_exp, norm_shift);
}

namespace {
// The stages of one frame in order. Fast selects the optimised forms of the
// analysis, exponent and writing stages; both choices give the same bytes.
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

  const int32_t r = ac3_snr_search(s, coded_exp, bap, expstr, exp_bits);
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
