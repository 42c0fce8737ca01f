// Conversion of little-endian PCM sample data to signed 16-bit.
#ifndef AC3ENC_PCM_CONVERT_H
#define AC3ENC_PCM_CONVERT_H

#include <cstddef>
#include <cstdint>

namespace ac3enc {

enum class SampleType { Int, Float };

// Converts count samples at src (8-bit unsigned; 16/24/32-bit signed; or
// 32/64-bit IEEE float with full scale at +-1.0) to dst. Wider samples are
// rounded to the nearest 16-bit value; values beyond the 16-bit range are
// clipped, as are NaNs (to 0). Returns the number of samples clipped.
uint64_t convert_to_s16(const unsigned char *src, size_t count, SampleType type, unsigned bits,
                        int16_t *dst);

}  // namespace ac3enc

#endif
