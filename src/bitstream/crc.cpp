// SPDX-License-Identifier: BSD-2-Clause
#include "bitstream/crc.h"

#include <cstring>

#include "simd.h"

uint16_t ac3_crc16_reference(uint16_t crc, const uint8_t *data, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    crc = static_cast<uint16_t>(crc16_table[(crc >> 8) ^ data[i]] ^ ((crc << 8) & 0xFFFF));
  return crc;
}

uint16_t ac3_crc16_c(uint16_t crc, const uint8_t *data, int32_t length) {
  const auto &t = crc16_slices;
  int32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const uint8_t *d = data + i;
    crc = static_cast<uint16_t>(t[7][(crc >> 8) ^ d[0]] ^ t[6][(crc & 0xFF) ^ d[1]] ^ t[5][d[2]] ^
                                t[4][d[3]] ^ t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^ t[0][d[7]]);
  }
  return ac3_crc16_reference(crc, data + i, length - i);
}

namespace {
// crc1 leads the region it protects. The remainder of the data alone times
// x^-(bits of data) makes the check over crc1 and the data come out zero.
// 0xC002 is the inverse of x modulo the generator. The table holds the
// factor x^-(16 w58 - 16) for each 5/8 point w58 of a frame of 64 .. 1920
// words.
constexpr int32_t kMaxW58 = (1920 >> 1) + (1920 >> 3);
struct Crc1Factors {
  uint16_t by_w58[kMaxW58 + 1];
};
constexpr Crc1Factors make_crc1_factors() {
  Crc1Factors t{};
  constexpr uint32_t x_inverse_16 = ac3_gf2_pow(0xC002, 16, 0x18005);
  uint32_t f = 1;  // x^-(16 (w58 - 1)), from w58 = 1 on
  for (int32_t w58 = 1; w58 <= kMaxW58; ++w58) {
    t.by_w58[w58] = static_cast<uint16_t>(f);
    f = ac3_gf2_mul(f, x_inverse_16, 0x18005);
  }
  return t;
}
constexpr Crc1Factors kCrc1Factors = make_crc1_factors();
static_assert(kCrc1Factors.by_w58[40] == ac3_gf2_pow(0xC002, 16 * 40 - 16, 0x18005));
static_assert(kCrc1Factors.by_w58[kMaxW58] == ac3_gf2_pow(0xC002, 16 * kMaxW58 - 16, 0x18005));

constexpr ac3_crc_dsp kCrcC = {ac3_crc16_c};
}  // namespace

void ac3_place_crcs(const ac3_crc_dsp &dsp, uint8_t *frame, int32_t frame_words) {
  const int32_t fw = frame_words;
  const int32_t len = 2 * fw;
  const int32_t w58 = (fw >> 1) + (fw >> 3);
  const uint32_t raw = dsp.crc16(0, frame + 4, 2 * w58 - 4);
  const uint32_t crc1 = ac3_gf2_mul(raw, kCrc1Factors.by_w58[w58], 0x18005);
  frame[2] = static_cast<uint8_t>(crc1 >> 8);
  frame[3] = static_cast<uint8_t>(crc1);
  const uint16_t crc2 = dsp.crc16(0, frame + 2 * w58, 2 * (fw - w58) - 2);
  frame[len - 2] = static_cast<uint8_t>(crc2 >> 8);
  frame[len - 1] = static_cast<uint8_t>(crc2);
}

void ac3_place_crcs(uint8_t *frame, int32_t frame_words) {
  ac3_place_crcs(kCrcC, frame, frame_words);
}

int32_t ac3_finish_frame(const ac3_crc_dsp &dsp, ac3_bit_writer *w, int32_t frame_words) {
  ac3_bw_flush(w);
  const int32_t len = 2 * frame_words;
  uint8_t *buf = w->buf_start;
  const int32_t fill = len - 2 - static_cast<int32_t>(w->write_pos - buf);
  if (fill > 0) std::memset(w->write_pos, 0, static_cast<size_t>(fill));
  ac3_place_crcs(dsp, buf, frame_words);
  return len;
}

int32_t ac3_finish_frame(ac3_bit_writer *w, int32_t frame_words) {
  return ac3_finish_frame(kCrcC, w, frame_words);
}

void ac3_crc_dsp_init(ac3_crc_dsp *dsp, uint32_t cpu_flags) {
  dsp->crc16 = ac3_crc16_c;
#if AC3KRN_SIMD_SSE2
  ac3_crc_dsp_init_x86(dsp, cpu_flags);
#else
  (void)cpu_flags;
#endif
}
