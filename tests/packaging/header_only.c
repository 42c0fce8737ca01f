/* SPDX-License-Identifier: BSD-2-Clause */
/* Includes nothing but the public header: it must declare everything it
 * uses and compile cleanly as strict C and as C++. */
#include "ac3krn.h"

int32_t header_only_one_frame(const int16_t pcm[AC3_KRN_SAMPLES_PER_FRAME * 2]);

int32_t header_only_one_frame(const int16_t pcm[AC3_KRN_SAMPLES_PER_FRAME * 2]) {
  uint8_t frame[AC3_KRN_MAX_FRAME_BYTES];
  ac3_krn_handle *enc = ac3_Krn_init_encoder(48000, 192, 2);
  int32_t n = ac3_Krn_encode_frame(enc, frame, (int32_t)sizeof frame, pcm);
  if (ac3_Krn_stop_encoder(&enc) != AC3_KRN_OK) return AC3_KRN_ENOMEM;
  return n < 0 ? AC3_KRN_EINVAL : n;
}
