// SPDX-License-Identifier: BSD-2-Clause
#include "analysis/analysis.h"

#include <cstring>

#include "analysis/mdct.h"
#include "analysis/mdct_window.h"
#include "common/fixed_point.h"
#include "simd.h"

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

int32_t ac3_window_reference(const int16_t *prev, const int16_t *cur, int16_t *x) {
  // Entry n of the half window weights samples n and 511 - n. The product of
  // a sample and the non-negative weight, shifted by 15, fits 16 bits.
  for (int32_t n = 0; n < kBins; ++n) {
    const int32_t w = ac3_mdct_window[n];
    x[n] = static_cast<int16_t>(ac3_mul_q15(prev[n], w));
    x[kBlockSamples - 1 - n] = static_cast<int16_t>(ac3_mul_q15(cur[kBins - 1 - n], w));
  }
  return ac3_peak_log2(x, kBlockSamples);
}

void ac3_raw_exponents_reference(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp) {
  for (int32_t k = 0; k < kBins; ++k) {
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

namespace {
// Analyses block b of every channel. One pass takes the block's new samples
// of all channels from the interleaved input. Then each channel is windowed
// behind its history (which then takes the new samples), normalised,
// transformed and given its raw exponents. Each instance has its channel
// count as a constant, so that the intake compiles to plain moves.
template <int32_t Channels>
void analyse_blocks(const ac3_analysis_dsp &dsp, int16_t (*history)[kBins], const int16_t *samples,
                    int32_t (*coef)[kBins], uint8_t (*raw_exp)[kBins],
                    int8_t (*norm_shift)[kMaxChannels]) {
  alignas(32) int16_t cur[Channels][kBins];
  alignas(32) int16_t x[kBlockSamples];
  for (int32_t b = 0; b < kBlocks; ++b) {
    const int16_t *in = samples + b * kBins * Channels;
    for (int32_t i = 0; i < kBins; ++i)
      for (int32_t ch = 0; ch < Channels; ++ch) cur[ch][i] = in[i * Channels + ch];
    for (int32_t ch = 0; ch < Channels; ++ch) {
      const int32_t peak = dsp.window(history[ch], cur[ch], x);
      std::memcpy(history[ch], cur[ch], sizeof cur[ch]);
      // The normalisation brings the peak to 16384 .. 32767; its shift is
      // applied as the transform reads the block.
      int32_t t = 14 - peak;
      if (t < 0) t = 0;
      const int32_t row = ac3_row(b, ch);
      dsp.mdct(x, t, coef[row]);
      dsp.raw_exponents(coef[row], t - 8, raw_exp[row]);
      norm_shift[b][ch] = static_cast<int8_t>(t - 8);
    }
  }
}
}  // namespace

void ac3_analyse_frame_c(const ac3_analysis_dsp &dsp, int16_t (*history)[kBins],
                         const int16_t *samples, int32_t channels, int32_t (*coef)[kBins],
                         uint8_t (*raw_exp)[kBins], int8_t (*norm_shift)[kMaxChannels]) {
  switch (channels) {
    case 1:
      return analyse_blocks<1>(dsp, history, samples, coef, raw_exp, norm_shift);
    case 2:
      return analyse_blocks<2>(dsp, history, samples, coef, raw_exp, norm_shift);
    case 3:
      return analyse_blocks<3>(dsp, history, samples, coef, raw_exp, norm_shift);
    case 4:
      return analyse_blocks<4>(dsp, history, samples, coef, raw_exp, norm_shift);
    case 5:
      return analyse_blocks<5>(dsp, history, samples, coef, raw_exp, norm_shift);
    default:
      return analyse_blocks<6>(dsp, history, samples, coef, raw_exp, norm_shift);
  }
}

void ac3_analysis_dsp_init(ac3_analysis_dsp *dsp, uint32_t cpu_flags) {
  dsp->analyse_frame = ac3_analyse_frame_c;
  dsp->window = ac3_window_c;
  dsp->mdct = ac3_mdct_c;
  dsp->raw_exponents = ac3_raw_exponents_c;
#if AC3KRN_SIMD_SSE2
  ac3_analysis_dsp_init_x86(dsp, cpu_flags);
#else
  (void)cpu_flags;
#endif
#if AC3KRN_SIMD_WASM128
  ac3_analysis_dsp_init_wasm(dsp);
#endif
}
