// The per-encoder state and the set-up that derives every fixed stream
// setting from the three open parameters.
#pragma once

#include <cstdint>

#include "bitalloc/bit_alloc.h"
#include "bitstream/bit_writer.h"

struct ac3_krn_handle;

struct ac3_encoder_state {
  ac3_bit_writer writer;    // bound anew for every frame
  int32_t nfchans;          // full-bandwidth channels: min(channels, 5)
  int32_t total_channels;   // coded channels, LFE included
  int32_t lfe_index;        // 5, or -1 without LFE
  int32_t bsid;             // 8 + rate_shift
  int32_t frame_words_min;  // frame length in 16-bit words for the bit rate
  int32_t frame_words;      // frame length used; always frame_words_min
  int32_t rate_shift;       // halvings of the base sample rate, 0..2
  int32_t frmsizecod;       // 2 * index of the bit rate
  int32_t fscod;            // index of the base sample rate
  int32_t acmod;
  int32_t lfeon;
  int32_t bsmod;
  int16_t prev_samples[6][256];  // per channel, the second half of the last block
  int32_t chbwcod[6];
  int32_t endmant[6];  // coded bins: 223, 7 for the LFE, 0 if absent
  int32_t sgaincod;
  int32_t sdcycod;
  int32_t fdcycod;
  int32_t dbpbcod;
  int32_t floorcod;
  ac3_ba_params ba_params;
  int32_t csnroffst;  // 40 after set-up, then the last frame's value
  int32_t fgaincod[6];
  int32_t fsnroffst[6];
  int32_t grp1_count;  // group positions while pricing mantissas
  int32_t grp2_count;
  int32_t grp4_count;
  // Statistics of the last frame that was written, for tests and tools: the
  // spare bits of the chosen allocation, and where the audio data ended (in
  // bits from the start of the frame, before the zero fill).
  int32_t last_spare_bits;
  int32_t last_data_bits;
};

// Validates the handle's parameters and fills its state: 0, -1 for an
// unsupported channel count, sample rate or bit rate, -12 without memory.
int32_t ac3_encoder_setup(ac3_krn_handle *handle);

// Sample rates, bit rates and the channel layout, as the set-up uses them.
extern const uint8_t acmod_by_channels[6];
extern const uint16_t base_sample_rates[3];
extern const uint16_t nominal_bit_rates[19];
