// SPDX-License-Identifier: BSD-2-Clause
// This form computes the CRC-16 of the frame (generator P = x^16 + x^15 +
// x^2 + 1, MSB first) by carry-less multiplication, sixteen bytes a step.
//
// Split the message M into 128-bit blocks B0, B1, ..., the first byte's top
// bit being the highest power. Starting from F = B0, the step F = F x^128 +
// B(i+1) for every further block ends with F = M. Modulo P it is enough to
// keep F in 128 bits: with F = H x^64 + L, F x^128 = H x^192 + L x^128,
// which is congruent to H (x^192 mod P) + L (x^128 mod P), two products of
// 64 by 16 bits. Over long messages four such sums run side by side. Leading
// zero bytes do not change the remainder, so a message whose length is not
// a multiple of 16 starts with a block padded in front. At the end the table
// form takes the remainder of M x^16 as that of the 16 bytes of F.
#include "simd.h"

#if AC3KRN_SIMD_PCLMUL
#include <emmintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>

#include <cstring>

#include "bitstream/crc.h"
#include "x86/crc.h"
#include "x86/target.h"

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

// f x^n modulo P, at most 80 bits: with k = (x^(n + 64) mod P, x^n mod P).
AC3_TARGET_PCLMUL inline __m128i fold(__m128i f, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(f, k, 0x01), _mm_clmulepi64_si128(f, k, 0x10));
}
// The constants of fold by x^n, computed by the compiler.
struct FoldConstants {
  uint64_t k[2];  // x^(n + 64) mod P, x^n mod P
};
constexpr FoldConstants kFold128{{x_power(192), x_power(128)}};
constexpr FoldConstants kFold256{{x_power(320), x_power(256)}};
constexpr FoldConstants kFold384{{x_power(448), x_power(384)}};
constexpr FoldConstants kFold512{{x_power(576), x_power(512)}};
AC3_TARGET_PCLMUL inline __m128i fold_constants(const FoldConstants &c) {
  return _mm_set_epi64x(static_cast<long long>(c.k[1]), static_cast<long long>(c.k[0]));
}
}  // namespace

AC3_TARGET_PCLMUL uint16_t ac3_crc16_pclmul(uint16_t crc, const uint8_t *data, int32_t length) {
  // The table form takes a start value other than 0 (which the frame never
  // uses) and short messages.
  if (crc != 0 || length < 32) return ac3_crc16_c(crc, data, length);
  const int32_t head = length & 15 ? length & 15 : 16;
  alignas(16) uint8_t block[16] = {};
  std::memcpy(block + 16 - head, data, static_cast<size_t>(head));
  __m128i f = load_block(block);
  int32_t i = head;
  // Four sums side by side while four blocks remain, each moving on by
  // x^512, so that the multiplications of one do not wait on another; then
  // the four as one (x^384, x^256, x^128 and 1 before the last).
  if (length - i >= 7 * 16) {
    const __m128i k512 = fold_constants(kFold512);
    __m128i f1 = load_block(data + i), f2 = load_block(data + i + 16);
    __m128i f3 = load_block(data + i + 32);
    for (i += 48; length - i >= 64; i += 64) {
      f = _mm_xor_si128(fold(f, k512), load_block(data + i));
      f1 = _mm_xor_si128(fold(f1, k512), load_block(data + i + 16));
      f2 = _mm_xor_si128(fold(f2, k512), load_block(data + i + 32));
      f3 = _mm_xor_si128(fold(f3, k512), load_block(data + i + 48));
    }
    f = _mm_xor_si128(
        _mm_xor_si128(fold(f, fold_constants(kFold384)), fold(f1, fold_constants(kFold256))),
        _mm_xor_si128(fold(f2, fold_constants(kFold128)), f3));
  }
  const __m128i k128 = fold_constants(kFold128);
  for (; i < length; i += 16) f = _mm_xor_si128(fold(f, k128), load_block(data + i));
  // The remainder of M x^16 is that of the 16 bytes of f.
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  _mm_store_si128(reinterpret_cast<__m128i *>(block), _mm_shuffle_epi8(f, reverse));
  return ac3_crc16_c(0, block, 16);
}
#endif
