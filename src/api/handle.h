// SPDX-License-Identifier: BSD-2-Clause
// The handle record behind the opaque public pointer, the codec descriptor
// and the per-handle side record.
#pragma once

#include <cstdint>

#include "ac3krn.h"

struct ac3_encoder_state;

// Capability bit: the codec accepts an encode call without samples.
inline constexpr uint32_t cap_null_input = 0x20;

struct ac3_krn_codec {
  const char *codec_name;
  int32_t media_kind;
  int32_t codec_code;
  int32_t state_size;
  uint32_t capabilities;
};

extern const ac3_krn_codec ac3_codec_descriptor;

struct ac3_coded_frame {
  int32_t status_flag;  // 1
  int64_t sentinel64;   // INT64_MIN: no value
  int64_t reserved[6];  // zero, never touched
};

struct ac3_krn_handle {
  int32_t bit_rate_bps;
  int32_t sample_rate;
  int32_t channel_count;
  int32_t samples_per_frame;
  int32_t frame_counter;
  const ac3_krn_codec *codec;
  ac3_encoder_state *state;
  int32_t codec_code;
  ac3_coded_frame *frame_info;
  int64_t reserved[8];  // room for further members; left zero
};

int32_t ac3_krn_open(ac3_krn_handle *handle, const ac3_krn_codec *codec);
int32_t ac3_encoder_close(ac3_krn_handle *handle);
ac3_coded_frame *ac3_coded_frame_new();
void ac3_coded_frame_reset(ac3_coded_frame *record);
// The library's only diagnostic channel. Without an observer it discards the
// message.
void ac3_krn_log(void *context, int32_t level, const char *message);
// Test seam, null in normal use: when set, ac3_krn_log passes every message
// to it.
extern void (*ac3_krn_log_observer)(void *context, int32_t level, const char *message);
