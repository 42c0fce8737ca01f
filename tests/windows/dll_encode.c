/* SPDX-License-Identifier: BSD-2-Clause */
/* Encodes raw PCM (signed 16-bit little-endian, interleaved, in A/52
 * channel order) through libac3krn-1.dll, as a program that links the DLL
 * by its import library does, and writes the frames the encoder returns.
 * A frame that does not fit (-1) contributes nothing; missing samples at
 * the end are zeros.
 *
 *   dll_encode INPUT RATE KBPS CHANNELS OUTPUT
 */
#include <ac3krn.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  static int16_t pcm[AC3_KRN_SAMPLES_PER_FRAME * 6];
  static uint8_t raw[sizeof pcm];
  static uint8_t frame[AC3_KRN_MAX_FRAME_BYTES];
  if (argc != 6) {
    fprintf(stderr, "usage: dll_encode INPUT RATE KBPS CHANNELS OUTPUT\n");
    return 2;
  }
  const int channels = atoi(argv[4]);
  FILE *in = fopen(argv[1], "rb");
  FILE *out = fopen(argv[5], "wb");
  if (!in || !out || channels < 1 || channels > 6) {
    fprintf(stderr, "dll_encode: cannot open the files\n");
    return 1;
  }
  ac3_krn_handle *enc = ac3_Krn_init_encoder(atoi(argv[2]), atoi(argv[3]), channels);
  if (!enc) {
    fprintf(stderr, "dll_encode: the encoder refuses %s Hz, %s kbit/s, %d channels\n", argv[2],
            argv[3], channels);
    return 1;
  }
  const size_t want = (size_t)AC3_KRN_SAMPLES_PER_FRAME * (size_t)channels * 2;
  int status = 0, refused = 0;
  size_t got;
  while (status == 0 && (got = fread(raw, 1, want, in)) > 0) {
    memset(raw + got, 0, want - got);
    for (size_t i = 0; i < want / 2; i++) pcm[i] = (int16_t)(raw[2 * i] | raw[2 * i + 1] << 8);
    const int32_t n = ac3_Krn_encode_frame(enc, frame, (int32_t)sizeof frame, pcm);
    if (n < 0)
      refused++;
    else if (n == 0 || fwrite(frame, 1, (size_t)n, out) != (size_t)n)
      status = 1;
  }
  if (ac3_Krn_stop_encoder(&enc) != 0 || enc != NULL || fclose(out) != 0) status = 1;
  fclose(in);
  printf("%d frames did not fit\n", refused);
  return status;
}
