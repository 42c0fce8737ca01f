// SPDX-License-Identifier: BSD-2-Clause
#include "api/handle.h"

#include <cstdlib>
#include <cstring>

#include "api/alloc.h"
#include "encoder/encoder.h"

// Runs an encoder from creation to release behind one handle. ac3_Krn_init_encoder allocates the
// zeroed handle, and ac3_krn_open attaches this descriptor, the encoder state and the side record.
// ac3_Krn_encode_frame then codes one frame per call into the caller's buffer, and
// ac3_Krn_stop_encoder releases all three blocks. A failure during creation yields a null handle.
const ac3_krn_codec ac3_codec_descriptor = {"ac3", 1, 0x15004,
                                            static_cast<int32_t>(sizeof(ac3_encoder_state)), 0};

void (*ac3_krn_log_observer)(void *, int32_t, const char *) = nullptr;

void ac3_krn_log(void *context, int32_t level, const char *message) {
  if (ac3_krn_log_observer) ac3_krn_log_observer(context, level, message);
}

// The memset must come first, as it would wipe the two non-zero fields.
void ac3_coded_frame_reset(ac3_coded_frame *record) {
  std::memset(record, 0, sizeof *record);
  record->sentinel64 = INT64_MIN;
  record->status_flag = 1;
}

ac3_coded_frame *ac3_coded_frame_new() {
  auto *record = static_cast<ac3_coded_frame *>(ac3_alloc(sizeof(ac3_coded_frame)));
  if (!record) return nullptr;
  ac3_coded_frame_reset(record);
  return record;
}

// The handle must arrive zeroed, because a non-null codec counts as already open and gives -1. A
// result of -12 means an allocation failed.
int32_t ac3_krn_open(ac3_krn_handle *handle, const ac3_krn_codec *codec) {
  if (handle->codec) return -1;
  handle->codec = codec;
  handle->codec_code = codec->codec_code;
  handle->frame_counter = 0;
  if (codec->state_size > 0) {
    handle->state = static_cast<ac3_encoder_state *>(ac3_alloc_zeroed(codec->state_size));
    if (!handle->state) return -12;
  } else {
    handle->state = nullptr;
  }
  handle->samples_per_frame = AC3_KRN_SAMPLES_PER_FRAME;
  int32_t r = ac3_encoder_setup(handle->state, handle->sample_rate, handle->bit_rate_bps,
                                handle->channel_count);
  if (r == 0) {
    handle->frame_info = ac3_coded_frame_new();
    if (!handle->frame_info) r = -12;
  }
  // The side record is allocated last, so on failure only the state needs freeing; the handle
  // stays with the caller.
  if (r < 0) {
    ac3_free_slot(reinterpret_cast<void **>(&handle->state));
    return r;
  }
  return 0;
}

int32_t ac3_encoder_close(ac3_krn_handle *handle) {
  ac3_free_slot(reinterpret_cast<void **>(&handle->frame_info));
  return 0;
}

extern "C" {

ac3_krn_handle *ac3_Krn_init_encoder(int32_t sample_rate, int32_t bit_rate_kbps, int32_t channels) {
  // The product is formed in 64 bits: in 32 bits an absurd rate would wrap
  // onto a supported one.
  const int64_t bps = static_cast<int64_t>(bit_rate_kbps) * 1000;
  // The largest rate to pass is 2147483 kbps; 2147484 would exceed INT32_MAX.
  if (bps > INT32_MAX || bps < INT32_MIN) return nullptr;
  auto *h = static_cast<ac3_krn_handle *>(ac3_alloc_zeroed(sizeof(ac3_krn_handle)));
  if (!h) return nullptr;
  h->sample_rate = sample_rate;
  h->bit_rate_bps = static_cast<int32_t>(bps);
  h->channel_count = channels;
  if (ac3_krn_open(h, &ac3_codec_descriptor) < 0) {
    ac3_free_slot(reinterpret_cast<void **>(&h));
    return nullptr;
  }
  return h;
}

int32_t ac3_Krn_encode_frame(ac3_krn_handle *handle, uint8_t *out, int32_t out_size,
                             const int16_t *samples) {
  if (!handle) return 0;
  // The descriptor's capabilities are 0, so null samples return 0 with nothing encoded or counted.
  if (!(handle->codec->capabilities & cap_null_input) && !samples) return 0;
  // A buffer too small for the frame is refused before anything happens, so
  // the call can be repeated with a larger one.
  if (!out || (out_size > 0 && out_size < ac3_encoder_frame_bytes(handle->state))) return -1;
  const int32_t r = ac3_encode_sync_frame(handle->state, out, samples);
  // The encoder's only failure: no SNR offset fits the frame.
  if (r < 0) ac3_krn_log(nullptr, 0, "Yack, Error !!!\n");
  // Failed frames count too; the unsigned addition wraps without signed overflow.
  handle->frame_counter = static_cast<int32_t>(static_cast<uint32_t>(handle->frame_counter) + 1u);
  return r;
}

// Clears the caller's pointer, so a repeated call through the same slot returns 1.
int32_t ac3_Krn_stop_encoder(ac3_krn_handle **handle_slot) {
  if (!handle_slot) return -1;
  ac3_krn_handle *h = *handle_slot;
  if (!h) return 1;
  ac3_encoder_close(h);
  // ac3_encoder_close released only the side record; the state must go before the handle that
  // points to it.
  if (h->state) std::free(h->state);
  h->state = nullptr;
  h->codec = nullptr;
  ac3_free_slot(reinterpret_cast<void **>(handle_slot));
  return 0;
}

}  // extern "C"
