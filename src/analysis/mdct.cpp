// SPDX-License-Identifier: BSD-2-Clause
#include "analysis/mdct.h"

#include <cstring>

#include "analysis/analysis.h"
#include "analysis/mdct_twiddles.h"
#include "common/fixed_point.h"

namespace {
// Plain butterfly (twiddle 1), halving both outputs.
inline void butterfly(int16_t *a, int16_t *b) {
  // All four inputs are read before the first store, as the outputs overwrite them. Sums form in
  // 32 bits and the halving brings them back into int16 range: 30000 and 20000 give 25000 and
  // 5000.
  const int32_t ar = a[0], ai = a[1], br = b[0], bi = b[1];
  a[0] = ac3_wrap16(ac3_shr(ar + br, 1));
  a[1] = ac3_wrap16(ac3_shr(ai + bi, 1));
  b[0] = ac3_wrap16(ac3_shr(ar - br, 1));
  b[1] = ac3_wrap16(ac3_shr(ai - bi, 1));
}
}  // namespace

void ac3_fft_run(int32_t bits, int16_t *x) {
  const int32_t n = 1 << bits;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = ac3_fft_bitrev[i];
    // Swapping only when r < i exchanges each pair once; 1 and 64 trade places at i = 64, and a
    // second swap at i = 1 would undo it.
    if (r < i) {
      const int16_t re = x[2 * i], im = x[2 * i + 1];
      x[2 * i] = x[2 * r];
      x[2 * i + 1] = x[2 * r + 1];
      x[2 * r] = re;
      x[2 * r + 1] = im;
    }
  }
  for (int32_t p = 0; p < n; p += 2) butterfly(x + 2 * p, x + 2 * (p + 1));
  for (int32_t q = 0; q < n; q += 4) {
    butterfly(x + 2 * q, x + 2 * (q + 2));
    // Twiddle -j, without a multiplication.
    int16_t *a = x + 2 * (q + 1);
    int16_t *b = x + 2 * (q + 3);
    const int32_t ar = a[0], ai = a[1], br = b[0], bi = b[1];
    a[0] = ac3_wrap16(ac3_shr(ar + bi, 1));
    a[1] = ac3_wrap16(ac3_shr(ai - br, 1));
    b[0] = ac3_wrap16(ac3_shr(ar - bi, 1));
    b[1] = ac3_wrap16(ac3_shr(ai + br, 1));
  }
  // m is the half-span and step the number of groups, so one table serves every pass: m = 4 reads
  // entries 16, 32, 48, m = 64 reads 1 to 63.
  for (int32_t m = 4; m <= n / 2; m *= 2) {
    const int32_t step = n / (2 * m);
    for (int32_t g = 0; g < step; ++g) {
      const int32_t base = 2 * m * g;
      // Position 0 skips the multiplication because 1.0 at this scale is 32768, which an int16
      // twiddle cannot hold.
      butterfly(x + 2 * base, x + 2 * (base + m));
      for (int32_t t = 1; t < m; ++t) {
        const int32_t k = t * step;
        const int32_t c = ac3_fft_cos[k], d = ac3_fft_sin[k];
        int16_t *a = x + 2 * (base + t);
        int16_t *b = x + 2 * (base + t + m);
        const int32_t ar = a[0], ai = a[1], br = b[0], bi = b[1];
        const int32_t tr = ac3_shr(br * c + bi * d, 15);
        const int32_t ti = ac3_shr(bi * c - br * d, 15);
        a[0] = ac3_wrap16(ac3_shr(ar + tr, 1));
        a[1] = ac3_wrap16(ac3_shr(ai + ti, 1));
        b[0] = ac3_wrap16(ac3_shr(ar - tr, 1));
        b[1] = ac3_wrap16(ac3_shr(ai - ti, 1));
      }
    }
  }
}

void ac3_mdct_forward(const int16_t *x, int32_t *out) {
  int16_t r[512];
  int16_t z[256];
  for (int32_t n = 0; n < 128; ++n) r[n] = static_cast<int16_t>(-x[n + 384]);
  for (int32_t n = 128; n < 512; ++n) r[n] = x[n - 128];

  for (int32_t k = 0; k < 128; ++k) {
    const int32_t c = ac3_mdct_tw_b[k], s = ac3_mdct_tw_a[k];
    // A difference of two int16 values needs 17 bits; the halving makes u and v fit 16 again, so
    // the two-product sums below stay within int32.
    const int32_t u = ac3_shr(r[2 * k] - r[511 - 2 * k], 1);
    const int32_t v = ac3_shr(r[255 - 2 * k] - r[256 + 2 * k], 1);
    // The sum is negated before the shift, which floors differently from
    // negating after it.
    z[2 * k] = ac3_wrap16(ac3_shr(-(c * u + s * v), 15));
    z[2 * k + 1] = ac3_wrap16(ac3_shr(s * u - c * v, 15));
  }
  ac3_fft_run(7, z);
  for (int32_t k = 0; k < 128; ++k) {
    const int32_t c = ac3_mdct_tw_b[k], s = ac3_mdct_tw_a[k];
    const int32_t p = z[2 * k], q = z[2 * k + 1];
    // Even coefficients fill upwards and odd ones downwards: k = 0 writes 0 and 255, k = 127
    // writes 254 and 1. Results can exceed int16, so they are not wrapped.
    out[2 * k] = ac3_shr(c * p + s * q, 15);
    out[255 - 2 * k] = ac3_shr(s * p - c * q, 15);
  }
}

void ac3_mdct_reference(const int16_t *x, int32_t shift, int32_t *out) {
  // Scaling works in place, so a copy keeps the caller's block unchanged.
  int16_t scaled[kBlockSamples];
  std::memcpy(scaled, x, sizeof scaled);
  ac3_scale_block(scaled, kBlockSamples, shift);
  ac3_mdct_forward(scaled, out);
}
