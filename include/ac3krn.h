/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * ac3krn: a fixed-point AC-3 (ATSC A/52) encoder.
 *
 * The whole public interface is these three functions. A host opens an
 * encoder for one sample rate, bit rate and channel count, hands it 1536
 * interleaved 16-bit samples per channel per call and receives one complete
 * AC-3 sync frame per call, then stops the encoder.
 *
 *     ac3_krn_handle *enc = ac3_Krn_init_encoder(48000, 192, 2);
 *     uint8_t frame[AC3_KRN_MAX_FRAME_BYTES];
 *     int32_t n = ac3_Krn_encode_frame(enc, frame, sizeof frame, pcm);
 *     ... write n bytes ...
 *     ac3_Krn_stop_encoder(&enc);
 *
 * The handle is opaque: a host only passes the pointer back to the library.
 *
 * Supported parameters
 *   sample rate (Hz)   48000, 44100, 32000 (bsid 8); 24000, 22050, 16000
 *                      (bsid 9); 12000, 11025, 8000 (bsid 10)
 *   bit rate (kbit/s)  at 48000/44100/32000 Hz: 32 40 48 56 64 80 96 112 128
 *                      160 192 224 256 320 384 448 512 576 640; at the half
 *                      rates each of these halved, at the quarter rates each
 *                      quartered
 *   channels           1 (C), 2 (L R), 3 (L C R), 4 (L R Ls Rs),
 *                      5 (L C R Ls Rs), 6 (L C R Ls Rs LFE)
 *
 * Channel order: samples are interleaved in the A/52 order listed above, the
 * LFE channel last. No channel is reordered.
 *
 * Delay: the transform overlaps blocks by 256 samples, so a decoder outputs
 * the input delayed by 256 samples; the first call starts from silence.
 *
 * Threads: the library creates no threads. Calls on one handle must not
 * overlap. Calls on different handles may run at the same time on different
 * threads, opening and stopping included. Each encode call keeps its work
 * arrays (under 100 KiB) on the calling thread's stack.
 */
#ifndef AC3KRN_H
#define AC3KRN_H

#include <stdint.h>

#if defined(_WIN32) && defined(AC3KRN_BUILDING)
#define AC3KRN_API __declspec(dllexport)
#elif defined(__GNUC__)
#define AC3KRN_API __attribute__((visibility("default")))
#else
#define AC3KRN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Opaque encoder handle. */
typedef struct ac3_krn_handle ac3_krn_handle;

/** Samples per channel that every encode call consumes. */
#define AC3_KRN_SAMPLES_PER_FRAME 1536
/** The largest sync frame in bytes (32000 Hz at 640 kbit/s). */
#define AC3_KRN_MAX_FRAME_BYTES 3840

/** Result codes. */
#define AC3_KRN_OK 0
#define AC3_KRN_EINVAL (-1)  /**< invalid parameter, or the frame does not fit */
#define AC3_KRN_ENOMEM (-12) /**< out of memory */

/**
 * Opens an encoder.
 *
 * @param sample_rate    sample rate in Hz (see the list above)
 * @param bit_rate_kbps  bit rate in kbit/s, valid for that sample rate
 * @param channels       1 .. 6, interleaved in A/52 order
 * @return a new handle, owned by the caller until ac3_Krn_stop_encoder;
 *         NULL when a parameter is not supported or memory runs out.
 *
 * Safe to call from any thread, also while other handles encode.
 */
AC3KRN_API ac3_krn_handle *ac3_Krn_init_encoder(int32_t sample_rate, int32_t bit_rate_kbps,
                                                int32_t channels);

/**
 * Encodes one sync frame.
 *
 * @param handle   an open encoder
 * @param out      receives the frame; the caller owns it
 * @param out_size bytes available at out. A positive value smaller than the
 *                 frame length is refused with -1 before anything is read or
 *                 written. 0 or less means the caller vouches for room for
 *                 the whole frame (at most AC3_KRN_MAX_FRAME_BYTES).
 * @param samples  1536 sample frames of interleaved signed 16-bit PCM, only
 *                 read; the caller owns it
 * @return the frame length in bytes (the same for every frame of a handle);
 *         0 when handle or samples is NULL (nothing happens);
 *         -1 when out is NULL or too small (the samples are not consumed), or
 *         when not even the lowest SNR offset fits the frame: then nothing is
 *         written, the samples still enter the overlap history and the next
 *         call encodes normally.
 *
 * Calls on one handle must not overlap; different handles are independent.
 */
AC3KRN_API int32_t ac3_Krn_encode_frame(ac3_krn_handle *handle, uint8_t *out, int32_t out_size,
                                        const int16_t *samples);

/**
 * Stops an encoder, frees everything it owns and sets *handle_slot to NULL.
 *
 * @param handle_slot address of the caller's handle pointer
 * @return 0 when an encoder was stopped, 1 when *handle_slot was already
 *         NULL, -1 when handle_slot itself is NULL.
 *
 * Must not overlap another call on the same handle.
 */
AC3KRN_API int32_t ac3_Krn_stop_encoder(ac3_krn_handle **handle_slot);

#ifdef __cplusplus
}
#endif

#endif /* AC3KRN_H */
