/* SPDX-License-Identifier: BSD-2-Clause */
/* A minimal host built against the installed package: it opens 48000 Hz,
 * 192 kbit/s, stereo, encodes one frame and checks it is a 768-byte frame. */
#include <ac3krn.h>

#include <stdio.h>

int main(void) {
  static int16_t pcm[AC3_KRN_SAMPLES_PER_FRAME * 2];
  static uint8_t frame[AC3_KRN_MAX_FRAME_BYTES];
  for (int i = 0; i < AC3_KRN_SAMPLES_PER_FRAME * 2; i++)
    pcm[i] = (int16_t)((i * 397) % 16384 - 8192);

  ac3_krn_handle *enc = ac3_Krn_init_encoder(48000, 192, 2);
  if (!enc) {
    fprintf(stderr, "ac3_Krn_init_encoder(48000, 192, 2) returned NULL\n");
    return 1;
  }
  int32_t n = ac3_Krn_encode_frame(enc, frame, (int32_t)sizeof frame, pcm);
  int32_t stopped = ac3_Krn_stop_encoder(&enc);
  if (n != 768 || frame[0] != 0x0B || frame[1] != 0x77) {
    fprintf(stderr, "encode returned %d, frame starts %02x %02x; want 768, 0b 77\n", (int)n,
            frame[0], frame[1]);
    return 1;
  }
  if (stopped != 0 || enc != NULL) {
    fprintf(stderr, "ac3_Krn_stop_encoder returned %d\n", (int)stopped);
    return 1;
  }
  printf("encoded one frame of %d bytes\n", (int)n);
  return 0;
}
