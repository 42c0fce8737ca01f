// SPDX-License-Identifier: BSD-2-Clause
// The encoder core: the state one encoder owns from open to close, the
// set-up that derives it from the three open parameters, and the frame loop
// (its stages are in encoder/frame.h).
#pragma once

#include <cstdint>

#include "common/constants.h"
#include "common/stream.h"
#include "dsp/dsp.h"

struct ac3_encoder_state {
  ac3_stream stream;                          // the fixed stream settings
  ac3_dsp dsp;                                // the DSP forms of this CPU, chosen at open
  int16_t prev_samples[kMaxChannels][kBins];  // per channel, the second half of the last block
  int32_t csnroffst;                          // 40 after set-up, then the last frame's value
  // Tests and tools read these statistics of the last frame written: the
  // spare bits of the chosen allocation, and where the audio data ended (in
  // bits from the start of the frame, before the zero fill).
  int32_t last_spare_bits;
  int32_t last_data_bits;
};

// Validates the open parameters, fills the state, which the caller has
// zero-filled, and chooses the DSP forms for ac3_cpu_flags(). Returns 0, or
// -1 for an unsupported channel count, sample rate or bit rate. The checks
// run in that order and leave written the members derived before the check
// that fails.
int32_t ac3_encoder_setup(ac3_encoder_state *s, int32_t sample_rate, int32_t bit_rate_bps,
                          int32_t channels);

// Returns the bytes of every frame of the encoder: 2 * frame_words.
inline int32_t ac3_encoder_frame_bytes(const ac3_encoder_state *s) {
  return 2 * s->stream.frame_words;
}

// Encodes AC3_KRN_SAMPLES_PER_FRAME interleaved sample frames into one sync
// frame at out (room for ac3_encoder_frame_bytes). Returns the frame length
// in bytes, or -1 when no SNR offset fits. Then nothing is written, but the
// samples have entered the history.
int32_t ac3_encode_sync_frame(ac3_encoder_state *s, uint8_t *out, const int16_t *samples);
