// SPDX-License-Identifier: BSD-2-Clause
// The A/52 bit-allocation tables, and the band tables derived from bndsz.
// All are constant data built by the compiler.
#pragma once

#include <array>
#include <cstdint>

// latab: log-addition table, indexed by min(|a - b| >> 1, 255).
inline constexpr uint8_t latab[256] = {
    64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 52, 51, 50,  // 0
    49, 48, 47, 47, 46, 45, 44, 44, 43, 42, 41, 41, 40, 39, 38, 38,  // 16
    37, 36, 36, 35, 35, 34, 33, 33, 32, 32, 31, 30, 30, 29, 29, 28,  // 32
    28, 27, 27, 26, 26, 25, 25, 24, 24, 23, 23, 22, 22, 21, 21, 21,  // 48
    20, 20, 19, 19, 19, 18, 18, 18, 17, 17, 17, 16, 16, 16, 15, 15,  // 64
    15, 14, 14, 14, 13, 13, 13, 13, 12, 12, 12, 12, 11, 11, 11, 11,  // 80
    10, 10, 10, 10, 10, 9,  9,  9,  9,  9,  8,  8,  8,  8,  8,  8,   // 96
    7,  7,  7,  7,  7,  7,  6,  6,  6,  6,  6,  6,  6,  6,  5,  5,   // 112
    5,  5,  5,  5,  5,  5,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,   // 128
    4,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  2,   // 144
    2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,   // 160
    2,  2,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,   // 176
    1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,   // 192
    1,  1,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 208
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 224
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 240
};

// hth: hearing threshold per band; columns fscod 0 (48 kHz), 1 (44.1 kHz),
// 2 (32 kHz).
inline constexpr uint16_t hth[50][3] = {
    {1232, 1264, 1408},  // band 0
    {1232, 1264, 1408},  // band 1
    {1088, 1120, 1200},  // band 2
    {1024, 1040, 1104},  // band 3
    {992, 992, 1056},    // band 4
    {960, 976, 1008},    // band 5
    {944, 960, 992},     // band 6
    {944, 944, 976},     // band 7
    {928, 944, 960},     // band 8
    {928, 928, 944},     // band 9
    {928, 928, 944},     // band 10
    {928, 928, 944},     // band 11
    {928, 928, 928},     // band 12
    {912, 928, 928},     // band 13
    {912, 912, 928},     // band 14
    {912, 912, 928},     // band 15
    {896, 912, 928},     // band 16
    {896, 896, 928},     // band 17
    {880, 896, 928},     // band 18
    {880, 896, 928},     // band 19
    {864, 880, 912},     // band 20
    {864, 880, 912},     // band 21
    {848, 864, 912},     // band 22
    {848, 864, 912},     // band 23
    {832, 848, 896},     // band 24
    {832, 848, 896},     // band 25
    {816, 832, 896},     // band 26
    {800, 832, 880},     // band 27
    {784, 800, 864},     // band 28
    {768, 784, 848},     // band 29
    {752, 768, 832},     // band 30
    {752, 752, 816},     // band 31
    {752, 752, 800},     // band 32
    {752, 752, 784},     // band 33
    {768, 752, 768},     // band 34
    {784, 768, 752},     // band 35
    {832, 800, 752},     // band 36
    {912, 848, 752},     // band 37
    {992, 912, 768},     // band 38
    {1056, 992, 784},    // band 39
    {1120, 1056, 816},   // band 40
    {1168, 1104, 848},   // band 41
    {1184, 1184, 960},   // band 42
    {1120, 1168, 1040},  // band 43
    {1088, 1120, 1136},  // band 44
    {1088, 1088, 1184},  // band 45
    {1312, 1152, 1120},  // band 46
    {2048, 1584, 1088},  // band 47
    {2112, 2112, 1104},  // band 48
    {2112, 2112, 1248},  // band 49
};

inline constexpr uint8_t baptab[64] = {
    0,  1,  1,  1,  1,  1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,   // 0
    6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10,  // 16
    10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14,  // 32
    14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15,  // 48
};

// Bins per band: 1 for bands 0..27, 3 for 28..34, 6 for 35..40, 12 for
// 41..44, 24 for 45..49.
inline constexpr uint8_t bndsz[50] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1,  1,  1,
    1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 6, 6, 6, 6, 6, 6, 12, 12, 12, 12, 24, 24, 24, 24, 24,
};

inline constexpr uint8_t slowdec[4] = {15, 17, 19, 21};
inline constexpr uint8_t fastdec[4] = {63, 83, 103, 123};
inline constexpr uint16_t slowgain[4] = {1344, 1240, 1144, 1040};
inline constexpr uint16_t dbpbtab[4] = {0, 1792, 2304, 2816};
inline constexpr uint16_t floortab[8] = {752, 688, 624, 560, 496, 368, 240, 0xF800};
inline constexpr uint16_t fastgain[8] = {128, 256, 384, 512, 640, 768, 896, 1024};

struct ac3_band_tables {
  std::array<uint8_t, 50> bndtab;    // first bin of each band
  std::array<uint8_t, 256> masktab;  // band of each bin 0..252; 253..255 stay 0
};

// A running sum over bndsz: band k starts where band k - 1 ends.
constexpr ac3_band_tables ac3_build_band_tables() {
  ac3_band_tables t{};
  int s = 0;
  for (int k = 0; k < 50; ++k) {
    t.bndtab[k] = static_cast<uint8_t>(s);
    for (int i = s; i < s + bndsz[k]; ++i) t.masktab[i] = static_cast<uint8_t>(k);
    s += bndsz[k];
  }
  return t;
}

inline constexpr ac3_band_tables ac3_bands = ac3_build_band_tables();
inline constexpr const uint8_t *bndtab = ac3_bands.bndtab.data();
inline constexpr const uint8_t *masktab = ac3_bands.masktab.data();
