// SPDX-License-Identifier: BSD-2-Clause
#include "common/stream_tables.h"
#include "dsp/cpu.h"
#include "dsp/dsp.h"
#include "encoder/encoder.h"

// Fills the stream settings in dependency order, since the rate shift found from the sample rate
// also sets bsid and scales the bit rate table. The starting SNR offset and the DSP forms are set
// only once every check has passed.
int32_t ac3_encoder_setup(ac3_encoder_state *state, int32_t sample_rate, int32_t bit_rate_bps,
                          int32_t channels) {
  ac3_stream *s = &state->stream;
  const int32_t n = channels;
  // n - 1 taken as unsigned, formed without a signed overflow at INT32_MIN.
  if (static_cast<uint32_t>(n) - 1u > 5u) return -1;
  s->acmod = ac3_acmod_by_channels[n - 1];
  s->total_channels = n;
  s->lfeon = n == 6 ? 1 : 0;
  s->nfchans = n < 5 ? n : 5;
  s->lfe_index = s->lfeon ? 5 : -1;

  // Looks for a base rate and a number of halvings that give the sample rate exactly; half a base
  // rate yields shift 1 and bsid 9.
  int32_t rate_shift = -1;
  int32_t fscod = -1;
  for (int32_t r = 0; r < kRateShifts && rate_shift < 0; ++r) {
    for (int32_t f = 0; f < 3; ++f) {
      if ((ac3_base_sample_rates[f] >> r) == sample_rate) {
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

  // The division drops any part below 1000 bit/s, so 192999 is looked up as 192.
  const int32_t k = bit_rate_bps / 1000;
  s->bsmod = 0;
  int32_t index = -1;
  for (int32_t i = 0; i < kBitRateCount; ++i) {
    if ((ac3_nominal_bit_rates[i] >> rate_shift) == k) {
      index = i;
      break;
    }
  }
  if (index < 0) return -1;
  s->frmsizecod = 2 * index;
  // The even code of a pair: at 44.1 kHz the shorter of its two lengths.
  s->frame_words_min = s->frame_words = ac3_frame_words(fscod, s->frmsizecod);

  // Bandwidth code 50 ends the mantissas at 37 + 3 * (50 + 12) = 223.
  for (int32_t ch = 0; ch < s->nfchans; ++ch) {
    s->chbwcod[ch] = 50;
    s->endmant[ch] = 223;
  }
  if (s->lfeon) s->endmant[s->lfe_index] = 7;
  state->csnroffst = 40;
  ac3_dsp_init(&state->dsp, ac3_cpu_flags());
  return 0;
}
