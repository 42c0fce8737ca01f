// SPDX-License-Identifier: BSD-2-Clause
// Allocation failure on the open path: every allocation in turn is made to
// fail. The open must then return null and give back everything it took
// (the AddressSanitizer build's leak check sees any block it keeps; the
// heap statistics below see them in a plain build), and a later open must
// work normally.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "ac3krn.h"
#include "api/alloc.h"

namespace {

// Number of the allocation to refuse (0 = the first); -1 refuses none.
int g_fail_at = -1;
int g_calls = 0;

void *failing_heap(uint64_t size) {
  const int call = g_calls++;
  if (call == g_fail_at) return nullptr;
  return std::malloc(size ? size : 1);
}

// Bytes in use on the heap, as glibc counts them (0 under a sanitizer that
// replaces malloc, where the leak check takes over).
size_t heap_in_use() { return mallinfo2().uordblks; }

struct Config {
  int32_t rate, kbps, channels;
};

class AllocFailure : public ::testing::TestWithParam<Config> {
 protected:
  void TearDown() override { ac3_set_alloc_hook(nullptr); }
};

TEST_P(AllocFailure, EachFailingAllocationFailsTheOpenCleanly) {
  const Config c = GetParam();
  // Count the allocations of a successful open first.
  g_fail_at = -1;
  g_calls = 0;
  ac3_set_alloc_hook(failing_heap);
  ac3_krn_handle *h = ac3_Krn_init_encoder(c.rate, c.kbps, c.channels);
  ASSERT_NE(h, nullptr);
  const int allocations = g_calls;
  ASSERT_GE(allocations, 1);
  ASSERT_EQ(ac3_Krn_stop_encoder(&h), 0);

  for (int fail = 0; fail < allocations; ++fail) {
    SCOPED_TRACE("allocation " + std::to_string(fail) + " of " + std::to_string(allocations));
    g_fail_at = fail;
    g_calls = 0;
    const size_t before = heap_in_use();
    EXPECT_EQ(ac3_Krn_init_encoder(c.rate, c.kbps, c.channels), nullptr);
    EXPECT_EQ(heap_in_use(), before);
  }

  // With the heap back, an open works and encodes.
  ac3_set_alloc_hook(nullptr);
  h = ac3_Krn_init_encoder(c.rate, c.kbps, c.channels);
  ASSERT_NE(h, nullptr);
  std::vector<int16_t> pcm(size_t(1536) * c.channels, 1000);
  std::vector<uint8_t> out(AC3_KRN_MAX_FRAME_BYTES);
  EXPECT_GT(ac3_Krn_encode_frame(h, out.data(), static_cast<int32_t>(out.size()), pcm.data()), 0);
  EXPECT_EQ(ac3_Krn_stop_encoder(&h), 0);
  EXPECT_EQ(h, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Configs, AllocFailure,
                         ::testing::Values(Config{48000, 192, 2}, Config{44100, 448, 6},
                                           Config{8000, 8, 1}),
                         [](const auto &info) {
                           return std::to_string(info.param.rate) + "_" +
                                  std::to_string(info.param.kbps) + "_" +
                                  std::to_string(info.param.channels) + "ch";
                         });

}  // namespace
