// SPDX-License-Identifier: BSD-2-Clause
// Deterministic test material for comparing the forms of a function:
// a small generator, and kinds of 16-bit blocks that reach the corners of
// the fixed-point arithmetic (full scale, alternating extremes, impulses,
// blocks whose folded edges overflow 16 bits in the transform).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace adversarial {

// splitmix64: a small deterministic generator, so every failure reproduces.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int32_t range(int32_t lo, int32_t hi) {  // inclusive
    return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  int16_t sample() { return static_cast<int16_t>(next()); }
};

// Kinds of 16-bit material; each fills n values.
using Filler = std::function<void(Rng &, int16_t *, int32_t)>;
struct Kind {
  const char *name;
  Filler fill;
};

inline const std::vector<Kind> &kinds() {
  static const std::vector<Kind> k = {
      {"uniform",
       [](Rng &r, int16_t *x, int32_t n) {
         for (int32_t i = 0; i < n; ++i) x[i] = r.sample();
       }},
      {"extremes",
       [](Rng &r, int16_t *x, int32_t n) {
         static const int16_t v[4] = {-32768, -32767, 32767, 0};
         for (int32_t i = 0; i < n; ++i) x[i] = v[r.next() & 3];
       }},
      {"alternating_full_scale",
       [](Rng &r, int16_t *x, int32_t n) {
         const int16_t hi = (r.next() & 1) ? 32767 : -32768;
         const int32_t period = 1 + static_cast<int32_t>(r.next() % 4);
         for (int32_t i = 0; i < n; ++i)
           x[i] = ((i / period) & 1) ? static_cast<int16_t>(-1 - hi) : hi;
       }},
      {"quiet",
       [](Rng &r, int16_t *x, int32_t n) {
         for (int32_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(r.range(-3, 3));
       }},
      {"sparse_impulses",
       [](Rng &r, int16_t *x, int32_t n) {
         std::fill(x, x + n, int16_t{0});
         for (int32_t k = r.range(1, 6); k > 0; --k) x[r.range(0, n - 1)] = r.sample();
       }},
      {"tone",
       [](Rng &r, int16_t *x, int32_t n) {
         const double f = r.range(1, 25500) / 100.0, a = r.range(1, 32767);
         const double ph = r.range(0, 628) / 100.0;
         for (int32_t i = 0; i < n; ++i)
           x[i] = static_cast<int16_t>(a * std::cos(2 * 3.141592653589793 * f * i / 512 + ph));
       }},
      {"constant", [](Rng &r, int16_t *x, int32_t n) { std::fill(x, x + n, r.sample()); }},
      {"edges_full_scale",
       // Full scale at the block edges, which fold onto the same bins and
       // overflow 16 bits in the pre-rotation.
       [](Rng &r, int16_t *x, int32_t n) {
         for (int32_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(r.range(-64, 64));
         for (int32_t i = 0; i < n; i += 256) {
           x[i] = (r.next() & 1) ? 32767 : -32767;
           x[i + 255] = (r.next() & 1) ? 32767 : -32767;
         }
       }},
  };
  return k;
}

// Raw exponent rows (six blocks of six channels), with the coded rows and
// strategies an exponent stage writes.
struct ExponentRows {
  uint8_t raw[36][256];
  uint8_t coded[36][256];
  uint8_t expstr[6][6];
};

// The shapes of fill_exponent_rows: random, smooth with small steps (runs
// reused across blocks), steep ramps that the differential limits must cut,
// rows reused across blocks with a few changes, constant rows at either
// extreme, bins at random extremes, and rows that differ only beyond endmant.
inline constexpr int32_t kExponentShapes = 7;

// Fills the raw rows of channel ch in every block with one shape; every
// other byte of r is 0xEE.
inline void fill_exponent_rows(Rng &rng, ExponentRows &r, int32_t ch, int32_t shape,
                               int32_t endmant) {
  std::memset(&r, 0xEE, sizeof r);
  for (int32_t blk = 0; blk < 6; ++blk) {
    uint8_t *row = r.raw[blk * 6 + ch];
    int32_t level = rng.range(0, 24);
    const int32_t extreme = rng.next() & 1 ? 24 : 0;
    for (int32_t k = 0; k < 256; ++k) {
      int32_t v = 0;
      switch (shape) {
        case 0:
          v = rng.range(0, 24);
          break;
        case 1:
          level = std::clamp(level + rng.range(-1, 1), 0, 24);
          v = level;
          break;
        case 2:
          v = (k / rng.range(1, 9)) % 2 ? 24 : 0;
          break;
        case 3:
          v = blk == 0 || rng.range(0, 3) ? level : rng.range(0, 24);
          break;
        case 4:
          v = extreme;
          break;
        case 5:
          v = rng.next() & 1 ? 24 : 0;
          break;
        default:
          v = k < endmant ? level : rng.range(0, 24);
          break;
      }
      row[k] = static_cast<uint8_t>(v);
    }
  }
}

}  // namespace adversarial
