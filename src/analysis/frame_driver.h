// The sync-frame driver: owns the order of all stages of one frame and the
// frame's work arrays.
#pragma once

#include <cstdint>

struct ac3_krn_handle;
struct ac3_encoder_state;

// floor(log2 v) by byte steps and a 256-entry table; 0 for v = 0.
int32_t ac3_ilog2(uint32_t v);

// floor(log2) of the largest magnitude of x[0 .. count - 1] (via the OR of
// the magnitudes); 0 for an all-zero block.
int32_t ac3_peak_log2(const int16_t *x, int32_t count);

// In place: n > 0 shifts left keeping the low 16 bits, n < 0 shifts right
// arithmetically.
void ac3_scale_block(int16_t *x, int32_t count, int32_t n);

// Raw exponents of one block's 256 coefficients: 24 for a zero coefficient,
// else norm_shift - floor(log2 |c|) + 22, limited to 0 .. 24; a coefficient
// whose exponent reaches 24 is set to 0.
void ac3_raw_exponents(int32_t *coef, int32_t norm_shift, uint8_t *raw_exp);

// Block b of channel ch: intake of 256 new samples behind the channel's
// history (which then holds the new ones), window, normalisation, transform
// into coef and raw exponents. x (512 entries) is left holding the windowed,
// normalised block. Returns the block's norm_shift.
int8_t ac3_analyse_block(ac3_encoder_state *s, const int16_t *samples, int32_t channels, int32_t ch,
                         int32_t b, int16_t *x, int32_t *coef, uint8_t *raw_exp);

// The analysis of a whole frame: every block of every channel, rows indexed
// b * 6 + ch, norm_shift[b][ch]. Same results and history as calling
// ac3_analyse_block for each channel and block in turn; the fast form.
void ac3_analyse_frame(ac3_encoder_state *s, const int16_t *samples, int32_t (*coef)[256],
                       uint8_t (*raw_exp)[256], int8_t (*norm_shift)[6]);
// The forms behind ac3_analyse_frame, so that tests can check each one
// whatever this CPU would choose: null where the build or the CPU has none.
using ac3_frame_analyser = void (*)(ac3_encoder_state *s, const int16_t *samples,
                                    int32_t (*coef)[256], uint8_t (*raw_exp)[256],
                                    int8_t (*norm_shift)[6]);
ac3_frame_analyser ac3_frame_analyser_sse2();
ac3_frame_analyser ac3_frame_analyser_avx2();
// The straightforward form of the above (ac3_analyse_block in turn), kept as
// the reference the fast one must match.
void ac3_analyse_frame_reference(ac3_encoder_state *s, const int16_t *samples, int32_t (*coef)[256],
                                 uint8_t (*raw_exp)[256], int8_t (*norm_shift)[6]);

// Encodes 1536 interleaved sample frames into one sync frame at out.
// Returns the frame length in bytes, or -1 when no SNR offset fits.
int32_t ac3_encode_sync_frame(ac3_krn_handle *handle, uint8_t *out, int32_t out_size,
                              const int16_t *samples);

// The same frame made only of the reference forms of the analysis, exponent
// and writing stages; the fast path must give the same bytes.
int32_t ac3_encode_sync_frame_reference(ac3_krn_handle *handle, uint8_t *out, int32_t out_size,
                                        const int16_t *samples);
