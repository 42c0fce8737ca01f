// The CRC-16 of the frame (generator P = x^16 + x^15 + x^2 + 1, MSB first)
// by carry-less multiplication, sixteen bytes a step.
//
// With the message M split into 128-bit blocks B0, B1, ... (the first byte's
// top bit the highest power), F = B0 and then F = F x^128 + B(i+1) for every
// further block gives F = M. Modulo P it is enough to keep F in 128 bits:
// with F = H x^64 + L, F x^128 = H x^192 + L x^128, which is congruent to
// H (x^192 mod P) + L (x^128 mod P), two products of 64 by 16 bits. Leading
// zero bytes do not change the remainder, so a message whose length is not
// a multiple of 16 starts with a block padded in front. At the end the
// remainder of M x^16 is that of the 16 bytes of F, taken by the table.
#include "simd.h"

#if AC3KRN_SIMD_PCLMUL
#include <emmintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>

#include <cstring>

#include "bitstream/crc.h"
#include "x86/dsp_x86.h"

namespace {
constexpr uint32_t kGenerator = 0x18005;
// x^n modulo the generator (2 is x).
constexpr uint64_t x_power(uint32_t n) { return ac3_gf2_pow(2, n, kGenerator); }

// The 16 bytes at p as a polynomial: byte order reversed, so that the first
// byte is the top of the register.
AC3_TARGET_PCLMUL inline __m128i load_block(const uint8_t *p) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), reverse);
}
}  // namespace

AC3_TARGET_PCLMUL uint16_t ac3_crc16_pclmul(uint16_t crc, const uint8_t *data, int32_t length) {
  // A start value other than 0 (which the frame never uses) and short
  // messages go to the table.
  if (crc != 0 || length < 32) return ac3_crc16_sliced(crc, data, length);
  // x^192 mod P for the upper half (low 64 bits), x^128 mod P for the lower.
  const __m128i k =
      _mm_set_epi64x(static_cast<long long>(x_power(128)), static_cast<long long>(x_power(192)));
  const int32_t head = length & 15 ? length & 15 : 16;
  alignas(16) uint8_t block[16] = {};
  std::memcpy(block + 16 - head, data, static_cast<size_t>(head));
  __m128i f = load_block(block);
  for (int32_t i = head; i < length; i += 16) {
    const __m128i hi = _mm_clmulepi64_si128(f, k, 0x01);  // H * (x^192 mod P)
    const __m128i lo = _mm_clmulepi64_si128(f, k, 0x10);  // L * (x^128 mod P)
    f = _mm_xor_si128(_mm_xor_si128(hi, lo), load_block(data + i));
  }
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  _mm_store_si128(reinterpret_cast<__m128i *>(block), _mm_shuffle_epi8(f, reverse));
  return ac3_crc16_sliced(0, block, 16);
}
#endif
