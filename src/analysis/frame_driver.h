// The sync-frame driver: owns the order of all stages of one frame and the
// frame's work arrays.
#pragma once

#include <cstdint>

struct ac3_krn_handle;

// floor(log2 v) by byte steps and a 256-entry table; 0 for v = 0.
int32_t ac3_ilog2(uint32_t v);

// floor(log2) of the largest magnitude of x[0 .. count - 1] (via the OR of
// the magnitudes); 0 for an all-zero block.
int32_t ac3_peak_log2(const int16_t *x, int32_t count);

// In place: n > 0 shifts left keeping the low 16 bits, n < 0 shifts right
// arithmetically.
void ac3_scale_block(int16_t *x, int32_t count, int32_t n);

// Encodes 1536 interleaved sample frames into one sync frame at out.
// Returns the frame length in bytes, or -1 when no SNR offset fits.
int32_t ac3_encode_sync_frame(ac3_krn_handle *handle, uint8_t *out, int32_t out_size,
                              const int16_t *samples);
