// SPDX-License-Identifier: BSD-2-Clause
#include "pcm_convert.h"

#include <cmath>
#include <cstring>

namespace ac3enc {

namespace {

// Turns raw little-endian sample bytes into 16-bit integers or doubles. The small readers assemble
// each value byte by byte, so neither the host's byte order nor the alignment of src matters.
// Wider integers then go through narrow(), which cannot clip, and floats through from_double(),
// which counts clipping. convert_double_to_s16() shares from_double(), so float input gives the
// same result directly or by way of convert_to_double().
uint32_t le32(const unsigned char *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t s24(const unsigned char *p) {
  // The three bytes fill the top of a 32-bit word, and the shift back down copies the sign: FF FF
  // FF becomes 0xFFFFFF00, which is -256, then -1.
  return static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24) >>
         8;
}
float f32(const unsigned char *p) {
  const uint32_t u = le32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
double f64(const unsigned char *p) {
  const uint64_t u = le32(p) | uint64_t{le32(p + 4)} << 32;
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// Rounds an integer sample of `shift` more bits than 16 to the nearest
// 16-bit value (halves upward). Only the top codes round past 32767; they
// are full scale and become 32767 without counting as clipped.
inline int16_t narrow(int64_t v, unsigned shift) {
  // The 64-bit type keeps the added half from overflowing near the top of 32-bit input. In 24
  // bits, 8388607 + 128 shifted by 8 gives 32768, which the next line lowers to 32767.
  const int64_t r = (v + (int64_t{1} << (shift - 1))) >> shift;
  return static_cast<int16_t>(r > 32767 ? 32767 : r);
}

inline int16_t from_double(double v, uint64_t &clipped) {
  const double x = v * 32768.0;
  const double r = std::nearbyint(x);
  if (r >= -32768.0 && r <= 32767.0) return static_cast<int16_t>(r);
  // NaN fails both range comparisons above and has no integer value to cast to, so it is handled
  // before the clipping.
  if (std::isnan(x)) {
    ++clipped;
    return 0;
  }
  const double c = r > 0 ? 32767.0 : -32768.0;
  // The distance is taken from the unrounded x: +1.0 gives 32768, exactly 1 from 32767, and is not
  // counted, while 32768.33 is.
  if (std::fabs(x - c) > 1.0) ++clipped;
  return static_cast<int16_t>(c);
}

}  // namespace

uint64_t convert_to_s16(const unsigned char *src, size_t count, SampleType type, unsigned bits,
                        int16_t *dst) {
  uint64_t clipped = 0;
  if (type == SampleType::Float) {
    if (bits == 32) {
      for (size_t i = 0; i < count; ++i, src += 4) dst[i] = from_double(f32(src), clipped);
    } else {
      for (size_t i = 0; i < count; ++i, src += 8) dst[i] = from_double(f64(src), clipped);
    }
    return clipped;
  }
  switch (bits) {
    case 8:
      // Unsigned 8-bit samples are centred on 128, so 0 becomes -32768, 128 becomes 0 and 255
      // becomes 32512.
      for (size_t i = 0; i < count; ++i) dst[i] = static_cast<int16_t>((src[i] - 128) * 256);
      break;
    case 16:
      for (size_t i = 0; i < count; ++i, src += 2)
        dst[i] = static_cast<int16_t>(static_cast<uint16_t>(src[0] | src[1] << 8));
      break;
    case 24:
      for (size_t i = 0; i < count; ++i, src += 3) dst[i] = narrow(s24(src), 8);
      break;
    default:  // 32
      for (size_t i = 0; i < count; ++i, src += 4)
        dst[i] = narrow(static_cast<int32_t>(le32(src)), 16);
      break;
  }
  return clipped;
}

void convert_to_double(const unsigned char *src, size_t count, SampleType type, unsigned bits,
                       double *dst) {
  if (type == SampleType::Float) {
    if (bits == 32) {
      for (size_t i = 0; i < count; ++i, src += 4) dst[i] = f32(src);
    } else {
      for (size_t i = 0; i < count; ++i, src += 8) dst[i] = f64(src);
    }
    return;
  }
  // Each divisor is a power of two and a double holds 53 significant bits, so even 32-bit samples
  // lose nothing.
  switch (bits) {
    case 8:
      for (size_t i = 0; i < count; ++i) dst[i] = (src[i] - 128) / 128.0;
      break;
    case 16:
      for (size_t i = 0; i < count; ++i, src += 2)
        dst[i] = static_cast<int16_t>(static_cast<uint16_t>(src[0] | src[1] << 8)) / 32768.0;
      break;
    case 24:
      for (size_t i = 0; i < count; ++i, src += 3) dst[i] = s24(src) / 8388608.0;
      break;
    default:  // 32
      for (size_t i = 0; i < count; ++i, src += 4)
        dst[i] = static_cast<int32_t>(le32(src)) / 2147483648.0;
      break;
  }
}

uint64_t convert_double_to_s16(const double *src, size_t count, int16_t *dst) {
  uint64_t clipped = 0;
  for (size_t i = 0; i < count; ++i) dst[i] = from_double(src[i], clipped);
  return clipped;
}

}  // namespace ac3enc
