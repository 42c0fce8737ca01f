// SPDX-License-Identifier: BSD-2-Clause
// Conversion of little-endian PCM sample data to signed 16-bit, directly or
// through double precision (for the fold-down and the resampler).
//
// Wider samples are rounded to the nearest 16-bit value. A sample counts as
// clipped when clipping moves it by more than one 16-bit step, that is more
// than half a step beyond what rounding alone may: the top code of a wider
// integer format (0x7FFFFF in 24 bits), which rounds one step past 32767,
// and float +1.0 are full scale, not clipping; float values beyond +1.0, or
// below -1.0 by more than a step, are clipped and counted, as are NaNs
// (which become 0).
#ifndef AC3ENC_PCM_CONVERT_H
#define AC3ENC_PCM_CONVERT_H

#include <cstddef>
#include <cstdint>

namespace ac3enc {

enum class SampleType { Int, Float };

// Converts count samples at src (8-bit unsigned; 16/24/32-bit signed; or
// 32/64-bit IEEE float with full scale at +-1.0) to dst. Returns the number
// of samples clipped.
uint64_t convert_to_s16(const unsigned char *src, size_t count, SampleType type, unsigned bits,
                        int16_t *dst);

// The same samples as doubles, full scale at +-1.0, exactly.
void convert_to_double(const unsigned char *src, size_t count, SampleType type, unsigned bits,
                       double *dst);

// Doubles (full scale +-1.0) to 16-bit, rounded to nearest (halves to even)
// and clipped as above. Returns the number of samples clipped.
uint64_t convert_double_to_s16(const double *src, size_t count, int16_t *dst);

}  // namespace ac3enc

#endif
