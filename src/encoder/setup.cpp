// SPDX-License-Identifier: BSD-2-Clause
#include "dsp/cpu.h"
#include "dsp/dsp.h"
#include "encoder/encoder.h"

const uint8_t acmod_by_channels[kMaxChannels] = {1, 2, 3, 6, 7, 7};
const uint16_t base_sample_rates[3] = {48000, 44100, 32000};
const uint16_t nominal_bit_rates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                        192, 224, 256, 320, 384, 448, 512, 576, 640};

int32_t ac3_encoder_setup(ac3_encoder_state *state, int32_t sample_rate, int32_t bit_rate_bps,
                          int32_t channels) {
  ac3_stream *s = &state->stream;
  const int32_t n = channels;
  // n - 1 taken as unsigned, formed without a signed overflow at INT32_MIN.
  if (static_cast<uint32_t>(n) - 1u > 5u) return -1;
  s->acmod = acmod_by_channels[n - 1];
  s->total_channels = n;
  s->lfeon = n == 6 ? 1 : 0;
  s->nfchans = n < 5 ? n : 5;
  s->lfe_index = s->lfeon ? 5 : -1;

  int32_t rate_shift = -1;
  int32_t fscod = -1;
  for (int32_t r = 0; r < 3 && rate_shift < 0; ++r) {
    for (int32_t f = 0; f < 3; ++f) {
      if ((base_sample_rates[f] >> r) == sample_rate) {
        rate_shift = r;
        fscod = f;
        break;
      }
    }
  }
  if (rate_shift < 0) return -1;
  s->rate_shift = rate_shift;
  s->fscod = fscod;
  s->bsid = 8 + rate_shift;

  const int32_t k = bit_rate_bps / 1000;
  s->bsmod = 0;
  int32_t index = -1;
  for (int32_t i = 0; i < 19; ++i) {
    if ((nominal_bit_rates[i] >> rate_shift) == k) {
      index = i;
      break;
    }
  }
  if (index < 0) return -1;
  // 16-bit words of AC3_KRN_SAMPLES_PER_FRAME samples at k kbit/s.
  s->frame_words_min = s->frame_words = (k * 1000 * AC3_KRN_SAMPLES_PER_FRAME) / (sample_rate * 16);
  s->frmsizecod = 2 * index;

  for (int32_t ch = 0; ch < s->nfchans; ++ch) {
    s->chbwcod[ch] = 50;
    s->endmant[ch] = 223;
  }
  if (s->lfeon) s->endmant[s->lfe_index] = 7;
  state->csnroffst = 40;
  ac3_dsp_init(&state->dsp, ac3_cpu_flags());
  return 0;
}
