// SPDX-License-Identifier: BSD-2-Clause
// A/52 CRC-16, the GF(2) arithmetic behind crc1, and frame completion:
// zero fill, crc placement and the decoder's checks on finished frames.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "api/handle.h"
#include "bitstream/bit_writer.h"
#include "bitstream/crc.h"
#include "encoder/encoder.h"
#include "foundation_support.h"

namespace {

constexpr uint8_t kGuard = 0xEE;
constexpr uint32_t kGenerator = 0x18005;  // x^16 + x^15 + x^2 + 1

uint16_t crc_of(const uint8_t *data, int32_t length) { return ac3_crc16(0, data, length); }

// The three checks a decoder can make on a frame of fw words: crc1 over the
// first 5/8 after the syncword, crc2 over the rest, and both together.
void expect_frame_crcs_check(const uint8_t *frame, int fw) {
  const int w58 = (fw >> 1) + (fw >> 3);
  EXPECT_EQ(crc_of(frame + 2, 2 * w58 - 2), 0) << "crc1 check, " << fw << " words";
  EXPECT_EQ(crc_of(frame + 2 * w58, 2 * (fw - w58)), 0) << "crc2 check, " << fw << " words";
  EXPECT_EQ(crc_of(frame + 2, 2 * fw - 2), 0) << "whole-frame check, " << fw << " words";
}

TEST(Crc16, TableHoldsTheRemainderOfEachByte) {
  EXPECT_EQ(crc16_table[0], 0x0000);
  EXPECT_EQ(crc16_table[1], 0x8005);
  EXPECT_EQ(crc16_table[2], 0x800F);
  EXPECT_EQ(crc16_table[3], 0x000A);
  EXPECT_EQ(crc16_table[255], 0x0202);
  // Every entry against polynomial long division of i * x^16, bit by bit.
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 16;
    for (int bit = 23; bit >= 16; --bit)
      if (r & (1u << bit)) r ^= kGenerator << (bit - 16);
    EXPECT_EQ(crc16_table[i], r) << i;
  }
}

TEST(Crc16, StandardCheckValuesAndChaining) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc_of(abc, 3), 0xCADB);
  EXPECT_EQ(crc_of(digits, 9), 0xFEE8);
  EXPECT_EQ(ac3_crc16(0xFEE8, digits, 0), 0xFEE8);
  EXPECT_EQ(ac3_crc16(0x1234, digits, -5), 0x1234);
  // The remainder of a prefix is the start value for the rest.
  EXPECT_EQ(ac3_crc16(crc_of(digits, 4), digits + 4, 5), 0xFEE8);
}

// Frame completion uses the C form, eight bytes a step. It must give the
// byte loop's remainder for every start value, length and alignment.
TEST(Crc16, CFormMatchesTheByteLoop) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(3840 + 8);
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  for (int32_t length = -1; length <= 70; ++length)
    for (int32_t offset = 0; offset < 8; ++offset) {
      const auto start = static_cast<uint16_t>(rng());
      ASSERT_EQ(ac3_crc16_c(start, data.data() + offset, length),
                ac3_crc16_reference(start, data.data() + offset, length))
          << "length " << length << ", offset " << offset;
    }
  for (int32_t length : {1000, 2396, 3836, 3840})
    EXPECT_EQ(ac3_crc16_c(0, data.data() + 3, length),
              ac3_crc16_reference(0, data.data() + 3, length));
}

TEST(Gf2, ProductsAndPowersModuloTheGenerator) {
  EXPECT_EQ(ac3_gf2_mul(0xC002, 2, kGenerator), 1u);  // 0xC002 is 1/x
  EXPECT_EQ(ac3_gf2_mul(0x1234, 0, kGenerator), 0u);
  EXPECT_EQ(ac3_gf2_mul(0x1234, 1, kGenerator), 0x1234u);
  EXPECT_EQ(ac3_gf2_pow(0x1234, 0, kGenerator), 1u);
  EXPECT_EQ(ac3_gf2_pow(2, 16, kGenerator), 0x8005u);  // x^16 = x^15 + x^2 + 1
  EXPECT_EQ(ac3_gf2_pow(0xC002, 624, kGenerator), 0x10F5u);
  for (uint32_t e : {1u, 15u, 16u, 17u, 624u, 30704u, 65535u})
    EXPECT_EQ(
        ac3_gf2_mul(ac3_gf2_pow(2, e, kGenerator), ac3_gf2_pow(0xC002, e, kGenerator), kGenerator),
        1u)
        << "x^" << e << " * x^-" << e;
}

// Completion of a frame of fw words after `data_bits` bits were put: the
// syncword, a zero crc1 and then `data` (its bits beyond data_bits are 0).
struct Completed {
  std::vector<uint8_t> mem;  // the frame followed by guard bytes
  int32_t result;
  int32_t last_data_bits;
};

Completed complete(int fw, const std::vector<uint8_t> &data, int data_bits) {
  ac3_bit_writer w;
  Completed c;
  c.mem.assign(size_t(2 * fw) + 64, kGuard);
  ac3_bw_start(&w, c.mem.data(), 3840);
  ac3_bw_put(&w, 16, 0x0B77);
  ac3_bw_put(&w, 16, 0);
  for (int bit = 32; bit < data_bits;) {
    const int n = std::min(8 - bit % 8, data_bits - bit);
    const uint32_t byte = data[size_t(bit / 8)];
    ac3_bw_put(&w, n, (byte >> (8 - bit % 8 - n)) & ((1u << n) - 1));
    bit += n;
  }
  c.last_data_bits = ac3_bw_bits(&w);
  c.result = ac3_finish_frame(&w, fw);
  return c;
}

// A frame of 64 words worked by hand.
TEST(FinishFrame, WorkedFrameOf64Words) {
  std::vector<uint8_t> data(105, 0);
  for (int i = 0; i < 100; ++i) data[size_t(4 + i)] = uint8_t(i + 1);
  data[104] = 0xA0;  // 101 in the top three bits
  const Completed c = complete(64, data, 8 * 104 + 3);
  const uint8_t *f = c.mem.data();
  ASSERT_EQ(c.result, 128);
  EXPECT_EQ(c.last_data_bits, 8 * 104 + 3);
  const uint8_t head[] = {0x0B, 0x77, 0x3C, 0xC8, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(std::memcmp(f, head, sizeof head), 0);
  EXPECT_EQ(crc_of(f + 4, 76), 0x7792);  // raw remainder behind crc1
  for (int i = 4; i < 104; ++i) EXPECT_EQ(f[i], i - 3) << i;
  EXPECT_EQ(f[104], 0xA0);
  for (int i = 105; i <= 125; ++i) EXPECT_EQ(f[i], 0) << i;
  EXPECT_EQ(f[126], 0x2E);
  EXPECT_EQ(f[127], 0x50);
  for (size_t i = 128; i < c.mem.size(); ++i) EXPECT_EQ(f[i], kGuard) << i;
  expect_frame_crcs_check(f, 64);
}

// Every frame length the encoder can use, with data of several lengths:
// only the syncword, random lengths, data ending at bit 16 fw - 18 (the end
// of the bit budget, so the flush completes byte L - 3 and no fill follows
// but two zero bits), and data reaching byte L - 2 itself.
TEST(FinishFrame, EveryFrameLengthPassesTheDecoderChecks) {
  const int base_words[3][19] = {
      {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024, 1152,
       1280},
      {69, 87, 104, 121, 139, 174, 208, 243, 278, 348, 417, 487, 557, 696, 835, 975, 1114, 1253,
       1393},
      {96, 120, 144, 168, 192, 240, 288, 336, 384, 480, 576, 672, 768, 960, 1152, 1344, 1536, 1728,
       1920},
  };
  std::set<int> lengths;
  for (const auto &row : base_words) lengths.insert(std::begin(row), std::end(row));
  std::mt19937 rng(11);
  for (int fw : lengths) {
    const int budget = 16 * fw - 18;
    const int random_bits = 32 + int(rng() % uint32_t(budget - 32));
    for (int data_bits : {32, random_bits, budget, 16 * fw - 16}) {
      SCOPED_TRACE(std::to_string(fw) + " words, " + std::to_string(data_bits) + " data bits");
      std::vector<uint8_t> data(size_t(2 * fw), 0);
      data[0] = 0x0B;
      data[1] = 0x77;
      for (int i = 4; i < (data_bits + 7) / 8; ++i) data[size_t(i)] = uint8_t(rng());
      if (data_bits % 8) data[size_t(data_bits / 8)] &= uint8_t(0xFF00 >> (data_bits % 8));
      if (data_bits > 32)
        data[size_t((data_bits - 1) / 8)] |= uint8_t(0x80 >> ((data_bits - 1) % 8));

      const Completed c = complete(fw, data, data_bits);
      const uint8_t *f = c.mem.data();
      const int len = 2 * fw;
      ASSERT_EQ(c.result, len);
      EXPECT_EQ(c.last_data_bits, data_bits);
      EXPECT_EQ(std::memcmp(f, data.data(), 2), 0);
      EXPECT_EQ(std::memcmp(f + 4, data.data() + 4, size_t(len - 6)), 0)
          << "data or zero fill differ";
      for (size_t i = size_t(len); i < c.mem.size(); ++i) ASSERT_EQ(f[i], kGuard) << i;
      if (data_bits == 32) {
        // Nothing but zeros behind crc1: both CRC words are zero.
        EXPECT_EQ(f[2] | f[3] | f[len - 2] | f[len - 1], 0);
      }
      if (data_bits == budget) {
        EXPECT_EQ(f[len - 3] & 0x07, 0x04);  // the last data bit, then 00
      }
      expect_frame_crcs_check(f, fw);
    }
  }
}

// Real frames: the encoder's output for every supported combination of
// sample rate, bit rate and channel count. A frame either fails to fit and
// leaves the buffer alone, or has the frame length, the syncword, the
// signalled fscod and frmsizecod and passes all three checks.
TEST(EncodedFrames, EveryConfigurationPassesTheDecoderChecks) {
  const int rates[9] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  const int nominal[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                           192, 224, 256, 320, 384, 448, 512, 576, 640};
  for (int ri = 0; ri < 9; ++ri) {
    const int fscod = ri % 3, shift = ri / 3;
    for (int index = 0; index < 19; ++index) {
      const int kbps = nominal[index] >> shift;
      for (int channels = 1; channels <= 6; ++channels) {
        SCOPED_TRACE(std::to_string(rates[ri]) + " Hz, " + std::to_string(kbps) + " kbit/s, " +
                     std::to_string(channels) + " channels");
        const std::vector<int16_t> pcm = foundation::test_pcm(channels, 2, uint32_t(ri + channels));
        ac3_krn_handle *h = ac3_Krn_init_encoder(rates[ri], kbps, channels);
        ASSERT_NE(h, nullptr);
        const int fw = h->state->stream.frame_words;
        for (int f = 0; f < 2; ++f) {
          std::vector<uint8_t> buf(AC3_KRN_MAX_FRAME_BYTES + 16, kGuard);
          const int32_t n = ac3_Krn_encode_frame(h, buf.data(), int32_t(buf.size()),
                                                 pcm.data() + size_t(f) * 1536 * size_t(channels));
          for (size_t i = size_t(n > 0 ? n : 0); i < buf.size(); ++i)
            ASSERT_EQ(buf[i], kGuard) << "byte " << i << " written";
          if (n < 0) continue;
          ASSERT_EQ(n, 2 * fw);
          EXPECT_EQ(buf[0], 0x0B);
          EXPECT_EQ(buf[1], 0x77);
          EXPECT_EQ(buf[4], fscod << 6 | 2 * index);
          expect_frame_crcs_check(buf.data(), fw);
        }
        ac3_Krn_stop_encoder(&h);
      }
    }
  }
}

}  // namespace
