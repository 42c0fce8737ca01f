#include "pcm_convert.h"

#include <cmath>
#include <cstring>

namespace ac3enc {

namespace {

// Rounds an integer sample of `shift` more bits than 16 to the nearest
// 16-bit value (halves upward) and clips the result.
inline int16_t narrow(int64_t v, unsigned shift, uint64_t &clipped) {
  int64_t r = (v + (int64_t{1} << (shift - 1))) >> shift;
  if (r > 32767) {
    ++clipped;
    return 32767;
  }
  return static_cast<int16_t>(r);
}

inline int16_t from_double(double v, uint64_t &clipped) {
  double x = std::nearbyint(v * 32768.0);
  if (x >= -32768.0 && x <= 32767.0) return static_cast<int16_t>(x);
  ++clipped;
  if (std::isnan(x)) return 0;
  return x > 0 ? 32767 : -32768;
}

}  // namespace

uint64_t convert_to_s16(const unsigned char *src, size_t count, SampleType type, unsigned bits,
                        int16_t *dst) {
  uint64_t clipped = 0;
  if (type == SampleType::Float) {
    if (bits == 32) {
      for (size_t i = 0; i < count; ++i, src += 4) {
        uint32_t u = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16 |
                     uint32_t{src[3]} << 24;
        float f;
        std::memcpy(&f, &u, 4);
        dst[i] = from_double(f, clipped);
      }
    } else {
      for (size_t i = 0; i < count; ++i, src += 8) {
        uint64_t u = 0;
        for (int b = 7; b >= 0; --b) u = u << 8 | src[b];
        double d;
        std::memcpy(&d, &u, 8);
        dst[i] = from_double(d, clipped);
      }
    }
    return clipped;
  }
  switch (bits) {
    case 8:
      for (size_t i = 0; i < count; ++i) dst[i] = static_cast<int16_t>((src[i] - 128) * 256);
      break;
    case 16:
      for (size_t i = 0; i < count; ++i, src += 2)
        dst[i] = static_cast<int16_t>(static_cast<uint16_t>(src[0] | src[1] << 8));
      break;
    case 24:
      for (size_t i = 0; i < count; ++i, src += 3) {
        int32_t v = static_cast<int32_t>(uint32_t{src[0]} << 8 | uint32_t{src[1]} << 16 |
                                         uint32_t{src[2]} << 24) >>
                    8;
        dst[i] = narrow(v, 8, clipped);
      }
      break;
    default:  // 32
      for (size_t i = 0; i < count; ++i, src += 4) {
        int32_t v = static_cast<int32_t>(uint32_t{src[0]} | uint32_t{src[1]} << 8 |
                                         uint32_t{src[2]} << 16 | uint32_t{src[3]} << 24);
        dst[i] = narrow(v, 16, clipped);
      }
      break;
  }
  return clipped;
}

}  // namespace ac3enc
