// SPDX-License-Identifier: BSD-2-Clause
// The MSB-first bit writer: what each sequence of puts and flushes stores,
// when it stores it, and that it never touches a byte beyond the last bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bitstream/bit_writer.h"

namespace {

constexpr uint8_t kGuard = 0xEE;
constexpr int kFlush = 0;  // an Op of width 0 is a flush

struct Op {
  int n;
  uint32_t value;
};

struct Case {
  const char *name;
  std::vector<Op> ops;
  std::vector<uint8_t> stored;  // bytes at the start of the buffer afterwards
  int bits_left;
};

const Case kCases[] = {
    {"sixteen_bits_stay_pending", {{16, 0x0B77}}, {}, 16},
    {"second_half_word_stores_all_four_bytes", {{16, 0x0B77}, {16, 0}}, {0x0B, 0x77, 0, 0}, 32},
    {"mixed_widths_then_flush",
     {{3, 5}, {13, 0x1ABC}, {16, 0x5A3C}, {1, 1}, {kFlush, 0}},
     {0xBA, 0xBC, 0x5A, 0x3C, 0x80},
     32},
    {"flush_of_empty_writer", {{kFlush, 0}, {kFlush, 0}}, {}, 32},
    {"second_flush_adds_nothing", {{8, 0xAB}, {kFlush, 0}, {kFlush, 0}}, {0xAB}, 32},
    // The second put fills the word exactly; the flush after it stores nothing.
    {"put_as_wide_as_the_space_left",
     {{20, 0xFFFFF}, {12, 0x123}, {kFlush, 0}},
     {0xFF, 0xFF, 0xF1, 0x23},
     32},
    {"nine_pending_bits_take_two_bytes", {{9, 0x155}, {kFlush, 0}}, {0xAA, 0x80}, 32},
    {"value_split_across_words",
     {{24, 0xABCDEF}, {16, 0x1234}, {kFlush, 0}},
     {0xAB, 0xCD, 0xEF, 0x12, 0x34},
     32},
    {"widest_put_then_one_bit_spills",
     {{31, 0x7FFFFFFF}, {2, 1}, {kFlush, 0}},
     {0xFF, 0xFF, 0xFF, 0xFE, 0x80},
     32},
    // A flush byte-aligns the stream; words then count from that byte.
    {"words_restart_after_a_flush",
     {{4, 0xF}, {kFlush, 0}, {16, 0x1234}, {16, 0x5678}},
     {0xF0, 0x12, 0x34, 0x56, 0x78},
     32},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class BitWriterCase : public ::testing::TestWithParam<Case> {};

TEST_P(BitWriterCase, StoresExactlyTheCompletedBytes) {
  const Case &c = GetParam();
  // Start at an odd address: word stores need no alignment.
  std::vector<uint8_t> mem(64, kGuard);
  uint8_t *buf = mem.data() + 1;
  ac3_bit_writer w;
  ac3_bw_start(&w, buf, 32);
  EXPECT_EQ(w.buf_end, buf + 32);
  for (const Op &op : c.ops) {
    if (op.n == kFlush)
      ac3_bw_flush(&w);
    else
      ac3_bw_put(&w, op.n, op.value);
  }
  EXPECT_EQ(ac3_bw_ptr(&w), buf + c.stored.size());
  EXPECT_EQ(w.bits_left, c.bits_left);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + c.stored.size()), c.stored);
  for (size_t i = c.stored.size() + 1; i < mem.size(); ++i) EXPECT_EQ(mem[i], kGuard) << i;
  EXPECT_EQ(mem[0], kGuard);
}

INSTANTIATE_TEST_SUITE_P(Sequences, BitWriterCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return info.param.name;
                         });

// Random puts of every width and occasional flushes against a bit-by-bit
// model. After each step the stored bytes are the whole 32-bit words put
// since the last flush (and everything before it), bits_left matches, and
// no byte past write_pos has been written.
TEST(BitWriter, MatchesABitByBitModel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> buf(1200, kGuard);
    ac3_bit_writer w;
    ac3_bw_start(&w, buf.data(), int32_t(buf.size()));
    std::vector<int> bits;    // every bit of the stream so far, padding included
    size_t aligned_bits = 0;  // where the last flush left the stream
    for (int step = 0; step < 200; ++step) {
      if (rng() % 16 == 0) {
        ac3_bw_flush(&w);
        while (bits.size() % 8) bits.push_back(0);
        aligned_bits = bits.size();
      } else {
        const int n = 1 + int(rng() % 31);
        const uint32_t value = uint32_t(rng()) >> (32 - n);
        ac3_bw_put(&w, n, value);
        for (int b = n - 1; b >= 0; --b) bits.push_back(int(value >> b) & 1);
      }
      const size_t since = bits.size() - aligned_bits;
      const size_t stored = aligned_bits / 8 + 4 * (since / 32);
      ASSERT_EQ(size_t(ac3_bw_ptr(&w) - buf.data()), stored)
          << "round " << round << " step " << step;
      ASSERT_EQ(w.bits_left, int(32 - since % 32));
      for (size_t i = 0; i < stored; ++i) {
        int byte = 0;
        for (int b = 0; b < 8; ++b) byte = byte << 1 | bits[8 * i + size_t(b)];
        ASSERT_EQ(buf[i], byte) << "byte " << i;
      }
      for (size_t i = stored; i < buf.size(); ++i) ASSERT_EQ(buf[i], kGuard) << "byte " << i;
    }
  }
}

}  // namespace
