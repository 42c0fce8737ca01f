// SPDX-License-Identifier: BSD-2-Clause
// The three exported functions at their boundary: argument checks, the
// output-buffer contract, frame counting, the bit-rate product and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "api/alloc.h"
#include "api/handle.h"
#include "encoder/encoder.h"
#include "foundation_support.h"

namespace {

using foundation::encode_all;
using foundation::test_pcm;

constexpr uint8_t kUntouched = 0xCD;

bool all_untouched(const std::vector<uint8_t> &buf) {
  for (uint8_t b : buf)
    if (b != kUntouched) return false;
  return true;
}

TEST(EncodeFrame, EveryCallOfAnOpenEncoderGivesOneFullFrame) {
  ac3_krn_handle *h = ac3_Krn_init_encoder(48000, 192, 2);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->samples_per_frame, 1536);
  EXPECT_EQ(h->frame_counter, 0);
  const std::vector<int16_t> pcm = test_pcm(2, 3, 1);
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ac3_Krn_encode_frame(h, out, sizeof out, pcm.data() + i * 1536 * 2), 768);
    EXPECT_EQ(h->frame_counter, i + 1);
  }
  ac3_Krn_stop_encoder(&h);
}

TEST(EncodeFrame, NullHandleOrSamplesDoNothing) {
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  const std::vector<int16_t> pcm(1536 * 2, 0);
  EXPECT_EQ(ac3_Krn_encode_frame(nullptr, out, sizeof out, pcm.data()), 0);

  ac3_krn_handle *h = ac3_Krn_init_encoder(48000, 192, 2);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> buf(AC3_KRN_MAX_FRAME_BYTES, kUntouched);
  EXPECT_EQ(ac3_Krn_encode_frame(h, buf.data(), int32_t(buf.size()), nullptr), 0);
  // Missing samples are seen before the missing buffer.
  EXPECT_EQ(ac3_Krn_encode_frame(h, nullptr, 0, nullptr), 0);
  EXPECT_EQ(h->frame_counter, 0);
  EXPECT_TRUE(all_untouched(buf));
  ac3_Krn_stop_encoder(&h);
}

std::vector<std::string> g_log;
void record_log(void *context, int32_t level, const char *message) {
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(level, 0);
  g_log.emplace_back(message);
}

// Six channels at 48000 Hz and 32 kbit/s open, but the side information
// alone exceeds the 64-word frame: every call fails, writes nothing, logs
// the library's one message and is still counted; the coarse SNR offset the
// next frame starts from stays where the set-up put it.
TEST(EncodeFrame, FrameThatCannotFitIsRefusedButCounted) {
  ac3_krn_handle *h = ac3_Krn_init_encoder(48000, 32, 6);
  ASSERT_NE(h, nullptr);
  const std::vector<int16_t> pcm = test_pcm(6, 3, 2);
  std::vector<uint8_t> buf(AC3_KRN_MAX_FRAME_BYTES, kUntouched);
  g_log.clear();
  ac3_krn_log_observer = record_log;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ac3_Krn_encode_frame(h, buf.data(), int32_t(buf.size()), pcm.data() + i * 1536 * 6),
              -1);
    EXPECT_EQ(h->frame_counter, i + 1);
    EXPECT_EQ(g_log.size(), size_t(i + 1));
  }
  ac3_krn_log_observer = nullptr;
  EXPECT_EQ(g_log, std::vector<std::string>(3, "Yack, Error !!!\n"));
  EXPECT_EQ(h->state->csnroffst, 40);
  EXPECT_TRUE(all_untouched(buf));
  ac3_Krn_stop_encoder(&h);
}

struct BufferCase {
  int rate, kbps, channels, frame_bytes;
};
const BufferCase kBufferCases[] = {
    {48000, 192, 2, 768},
    {44100, 32, 1, 138},   // the shortest frame of the 44.1 kHz family
    {8000, 160, 6, 3840},  // the largest frame
};

void PrintTo(const BufferCase &c, std::ostream *os) {
  *os << c.rate << " Hz " << c.kbps << " kbit/s " << c.channels << " ch";
}

class OutputBuffer : public ::testing::TestWithParam<BufferCase> {};

// A buffer declared too small, or none at all, is refused before anything
// happens: nothing is written, no sample enters the overlap history and the
// call is not counted. A stream with refused calls in between (carrying
// other samples) is byte for byte the stream without them.
TEST_P(OutputBuffer, TooSmallIsRefusedWithoutTrace) {
  const BufferCase &c = GetParam();
  constexpr int kFrames = 4;
  const std::vector<int16_t> pcm = test_pcm(c.channels, kFrames, 3);
  const std::vector<int16_t> intruder = test_pcm(c.channels, 1, 99);
  const foundation::EncodedStream expected = encode_all(c.rate, c.kbps, c.channels, pcm);
  ASSERT_EQ(expected.bytes.size(), size_t(kFrames * c.frame_bytes));

  ac3_krn_handle *h = ac3_Krn_init_encoder(c.rate, c.kbps, c.channels);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> stream;
  std::vector<uint8_t> buf(AC3_KRN_MAX_FRAME_BYTES);
  for (int f = 0; f < kFrames; ++f) {
    if (f == 0 || f == 2) {
      const struct {
        bool null_out;
        int32_t size;
      } refusals[] = {{false, 1}, {false, c.frame_bytes - 1}, {true, AC3_KRN_MAX_FRAME_BYTES}};
      for (const auto &r : refusals) {
        SCOPED_TRACE("frame " + std::to_string(f) + ", out_size " + std::to_string(r.size) +
                     (r.null_out ? ", no buffer" : ""));
        std::fill(buf.begin(), buf.end(), kUntouched);
        const int32_t counter = h->frame_counter;
        EXPECT_EQ(
            ac3_Krn_encode_frame(h, r.null_out ? nullptr : buf.data(), r.size, intruder.data()),
            -1);
        EXPECT_TRUE(all_untouched(buf));
        EXPECT_EQ(h->frame_counter, counter);
      }
    }
    // A buffer of exactly the frame length is enough.
    const int32_t n = ac3_Krn_encode_frame(h, buf.data(), c.frame_bytes,
                                           pcm.data() + size_t(f) * 1536 * size_t(c.channels));
    ASSERT_EQ(n, c.frame_bytes);
    stream.insert(stream.end(), buf.begin(), buf.begin() + n);
  }
  EXPECT_EQ(h->frame_counter, kFrames);
  EXPECT_EQ(stream, expected.bytes);
  ac3_Krn_stop_encoder(&h);
}

// A size of 0 or less means the host vouches for room: the frame is written
// in full and nothing past it.
TEST_P(OutputBuffer, NonPositiveSizeVouchesForRoom) {
  const BufferCase &c = GetParam();
  const int32_t sizes[] = {0, -1, INT32_MIN};
  const std::vector<int16_t> pcm = test_pcm(c.channels, int(std::size(sizes)), 4);
  const foundation::EncodedStream expected = encode_all(c.rate, c.kbps, c.channels, pcm);

  ac3_krn_handle *h = ac3_Krn_init_encoder(c.rate, c.kbps, c.channels);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> stream;
  for (size_t f = 0; f < std::size(sizes); ++f) {
    SCOPED_TRACE("out_size " + std::to_string(sizes[f]));
    std::vector<uint8_t> buf(size_t(c.frame_bytes) + 32, kUntouched);
    const int32_t n =
        ac3_Krn_encode_frame(h, buf.data(), sizes[f], pcm.data() + f * 1536 * size_t(c.channels));
    ASSERT_EQ(n, c.frame_bytes);
    EXPECT_TRUE(all_untouched(std::vector<uint8_t>(buf.begin() + n, buf.end())));
    stream.insert(stream.end(), buf.begin(), buf.begin() + n);
  }
  EXPECT_EQ(stream, expected.bytes);
  ac3_Krn_stop_encoder(&h);
}

INSTANTIATE_TEST_SUITE_P(Configurations, OutputBuffer, ::testing::ValuesIn(kBufferCases),
                         [](const ::testing::TestParamInfo<BufferCase> &info) {
                           return std::to_string(info.param.rate) + "Hz_" +
                                  std::to_string(info.param.kbps) + "k_" +
                                  std::to_string(info.param.channels) + "ch";
                         });

TEST(StopEncoder, ClearsTheSlotAndToleratesNull) {
  EXPECT_EQ(ac3_Krn_stop_encoder(nullptr), -1);
  ac3_krn_handle *h = nullptr;
  EXPECT_EQ(ac3_Krn_stop_encoder(&h), 1);
  EXPECT_EQ(h, nullptr);
  h = ac3_Krn_init_encoder(32000, 96, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ac3_Krn_stop_encoder(&h), 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ac3_Krn_stop_encoder(&h), 1);
}

// kbit/s x 1000 is formed in 64 bits. In 32 bits, every kbit/s value whose
// product wraps onto a supported bit rate (4295160 onto 192, for one) would
// open an encoder; each such value must be refused, and so must the extremes.
TEST(InitEncoder, BitRatesThatWrapIn32BitsAreRefused) {
  EXPECT_EQ(ac3_Krn_init_encoder(48000, 4295160, 2), nullptr);
  EXPECT_EQ(ac3_Krn_init_encoder(48000, -4294775, 2), nullptr);
  EXPECT_EQ(ac3_Krn_init_encoder(48000, INT32_MAX, 2), nullptr);
  EXPECT_EQ(ac3_Krn_init_encoder(48000, INT32_MIN, 2), nullptr);

  const int rates[3] = {48000, 24000, 12000};
  const int bases[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                         192, 224, 256, 320, 384, 448, 512, 576, 640};
  int tried = 0;
  for (int shift = 0; shift < 3; ++shift) {
    for (int base : bases) {
      const int64_t kbps = base >> shift;
      ac3_krn_handle *valid = ac3_Krn_init_encoder(rates[shift], int32_t(kbps), 2);
      ASSERT_NE(valid, nullptr) << kbps;
      ac3_Krn_stop_encoder(&valid);
      // The one multiple of 1000 in [kbps * 1000, kbps * 1000 + 999] + m * 2^32.
      for (int64_t m = -500; m <= 500; ++m) {
        if (m == 0) continue;
        const int64_t low = kbps * 1000 + m * (int64_t(1) << 32);
        const int64_t k = low >= 0 ? (low + 999) / 1000 : low / 1000;
        if (k < INT32_MIN || k > INT32_MAX) continue;
        ASSERT_EQ(int32_t(uint32_t(uint64_t(k * 1000))) / 1000, kbps) << k;
        EXPECT_EQ(ac3_Krn_init_encoder(rates[shift], int32_t(k), 2), nullptr)
            << k << " kbit/s wraps onto " << kbps;
        ++tried;
      }
    }
  }
  EXPECT_GT(tried, 0);
}

// ac3_alloc refuses sizes of 2^31 and more without asking the heap, and a
// fresh side record is fully defined even when the heap hands out dirt.
TEST(Allocation, HugeRequestsSkipTheHeapAndSideRecordsStartClean) {
  static int heap_calls;
  heap_calls = 0;
  ac3_set_alloc_hook([](uint64_t n) -> void * {
    ++heap_calls;
    if (n > 4096) return nullptr;
    void *p = std::malloc(n ? n : 1);
    if (p) std::memset(p, 0xA5, n);
    return p;
  });
  EXPECT_EQ(ac3_alloc(0x80000000u), nullptr);
  EXPECT_EQ(ac3_alloc(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(heap_calls, 0);

  ac3_coded_frame *record = ac3_coded_frame_new();
  ac3_set_alloc_hook(nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(heap_calls, 1);
  ac3_coded_frame expected;
  std::memset(&expected, 0, sizeof expected);
  expected.status_flag = 1;
  expected.sentinel64 = INT64_MIN;
  EXPECT_EQ(std::memcmp(record, &expected, sizeof expected), 0);
  ac3_free_slot(reinterpret_cast<void **>(&record));
  EXPECT_EQ(record, nullptr);
}

}  // namespace
