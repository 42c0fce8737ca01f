/* SPDX-License-Identifier: BSD-2-Clause */
/* Encodes two seconds of a 1 kHz stereo tone into an AC-3 file. */
#include <ac3krn.h>

#include <math.h>
#include <stdio.h>

/* Synthesizes the PCM one frame at a time, encodes it and appends each result to the output, with
   status gathering failures so that the encoder and file are still closed after a failed frame. */
enum { RATE = 48000, KBPS = 192, CHANNELS = 2, SECONDS = 2 };

int main(int argc, char **argv)
{
    static int16_t pcm[AC3_KRN_SAMPLES_PER_FRAME * CHANNELS];
    static uint8_t frame[AC3_KRN_MAX_FRAME_BYTES];
    /* Rounds up so that the tone's end is not cut: 96000 samples at 1536 per frame make 62.5,
       hence 63 full frames. */
    const int frames = (SECONDS * RATE + AC3_KRN_SAMPLES_PER_FRAME - 1) / AC3_KRN_SAMPLES_PER_FRAME;
    const double step = 2.0 * 3.14159265358979323846 * 1000.0 / RATE;
    long t = 0;
    int status = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT.ac3\n", argv[0]);
        return 2;
    }
    FILE *out = fopen(argv[1], "wb");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    ac3_krn_handle *enc = ac3_Krn_init_encoder(RATE, KBPS, CHANNELS);
    if (!enc) {
        fprintf(stderr, "%d Hz, %d kbit/s, %d channels: not supported\n", RATE, KBPS, CHANNELS);
        fclose(out);
        return 1;
    }

    for (int f = 0; f < frames && status == 0; f++) {
        /* t runs on across frames, which keeps the sine's phase continuous at their boundaries. */
        for (int i = 0; i < AC3_KRN_SAMPLES_PER_FRAME; i++, t++) {
            int16_t s = (int16_t)(12000.0 * sin(step * (double)t));
            pcm[CHANNELS * i] = s;     /* L */
            pcm[CHANNELS * i + 1] = s; /* R */
        }
        int32_t n = ac3_Krn_encode_frame(enc, frame, (int32_t)sizeof frame, pcm);
        /* Tested before the cast to size_t, which would turn a negative n into a huge length. */
        if (n <= 0) {
            fprintf(stderr, "frame %d: encoder returned %d\n", f, (int)n);
            status = 1;
        } else if (fwrite(frame, 1, (size_t)n, out) != (size_t)n) {
            perror(argv[1]);
            status = 1;
        }
    }

    if (ac3_Krn_stop_encoder(&enc) != 0) {
        fprintf(stderr, "stopping the encoder failed\n");
        status = 1;
    }
    /* Buffered bytes may be written only here, so a full disk can first show as a failed close. */
    if (fclose(out) != 0) {
        perror(argv[1]);
        status = 1;
    }
    if (status == 0)
        printf("%s: %d frames of %d kbit/s AC-3\n", argv[1], frames, KBPS);
    return status;
}
