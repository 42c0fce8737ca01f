// SPDX-License-Identifier: BSD-2-Clause
// Encoding a frame takes nothing from the heap: all work arrays of a frame
// live in the call's own storage. Counted three ways while frames are encoded
// on an open encoder: the library's own allocation routine (through its
// hook), the global operator new, and malloc / calloc / realloc of the whole
// process. The last is left out in sanitizer builds, whose runtime owns
// malloc.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "api/alloc.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
#define AC3KRN_NO_MALLOC_INTERPOSE 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define AC3KRN_NO_MALLOC_INTERPOSE 1
#endif
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_hook_calls{0};
std::atomic<long> g_new_calls{0};
std::atomic<long> g_malloc_calls{0};

void count(std::atomic<long> &counter) {
  if (g_counting.load(std::memory_order_relaxed)) counter.fetch_add(1, std::memory_order_relaxed);
}

void *counted_new(std::size_t n) {
  count(g_new_calls);
  return std::malloc(n ? n : 1);
}

void *counted_new_aligned(std::size_t n, std::align_val_t align) {
  count(g_new_calls);
  const std::size_t a = static_cast<std::size_t>(align);
  return std::aligned_alloc(a, (n + a - 1) / a * a);
}

// Out of line, so that the compiler does not pair an inlined free with the
// operator new that returned the block.
[[gnu::noinline]] void release(void *p) noexcept { std::free(p); }

void *library_heap(uint64_t size) {
  count(g_hook_calls);
  return std::malloc(size ? size : 1);
}
}  // namespace

// Replacements of the global allocation functions, counting every call.
void *operator new(std::size_t n) {
  if (void *p = counted_new(n)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) {
  if (void *p = counted_new(n)) return p;
  throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return counted_new(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return counted_new(n); }
void *operator new(std::size_t n, std::align_val_t a) {
  if (void *p = counted_new_aligned(n, a)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n, std::align_val_t a) {
  if (void *p = counted_new_aligned(n, a)) return p;
  throw std::bad_alloc();
}
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  return counted_new_aligned(n, a);
}
void *operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  return counted_new_aligned(n, a);
}
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete(void *p, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { release(p); }

#if !defined(AC3KRN_NO_MALLOC_INTERPOSE)
// The executable's malloc, calloc and realloc take precedence over the C
// library's for every caller in the process, the encoder included; they count
// and pass on to glibc's own entry points.
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);

void *malloc(std::size_t n) noexcept {
  count(g_malloc_calls);
  return __libc_malloc(n);
}
void *calloc(std::size_t count_, std::size_t size) noexcept {
  count(g_malloc_calls);
  return __libc_calloc(count_, size);
}
void *realloc(void *p, std::size_t n) noexcept {
  count(g_malloc_calls);
  return __libc_realloc(p, n);
}
}
constexpr bool kMallocCounted = true;
#else
constexpr bool kMallocCounted = false;
#endif

namespace {

struct Counts {
  long hook, news, mallocs;
};

class HeapCounter {
 public:
  HeapCounter() {
    g_hook_calls = g_new_calls = g_malloc_calls = 0;
    g_counting = true;
  }
  Counts stop() {
    g_counting = false;
    return {g_hook_calls.load(), g_new_calls.load(), g_malloc_calls.load()};
  }
  ~HeapCounter() { g_counting = false; }
};

// Keeps the probe allocations below observable, so none is optimised away.
void *volatile g_sink;

// The counters see what they are meant to see; without this the test below
// could pass by counting nothing.
TEST(NoAllocTest, CountersSeeAllocations) {
  ac3_set_alloc_hook(library_heap);
  HeapCounter counter;
  ac3_krn_handle *h = ac3_Krn_init_encoder(48000, 192, 2);
  g_sink = ::operator new(24);
  ::operator delete(g_sink);
  void *(*volatile allocate)(std::size_t) = std::malloc;
  g_sink = allocate(32);
  std::free(g_sink);
  const Counts c = counter.stop();
  ac3_Krn_stop_encoder(&h);
  ac3_set_alloc_hook(nullptr);
  EXPECT_GE(c.hook, 3) << "handle, state and side record of the open";
  EXPECT_GE(c.news, 1);
  if (kMallocCounted) {
    EXPECT_GE(c.mallocs, 2);
  }
}

std::vector<int16_t> test_signal(int channels, int frames, int noise_amplitude, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-noise_amplitude - 1, noise_amplitude);
  std::vector<int16_t> pcm(size_t(frames) * 1536 * size_t(channels));
  for (size_t i = 0; i < pcm.size(); ++i) {
    const double t = double(i / size_t(channels));
    const int v = int(6000 * std::sin(0.013 * t * (1 + int(i % size_t(channels))))) + noise(rng);
    pcm[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
  }
  return pcm;
}

// Every configuration encodes a few frames from the first call on. The loud
// ones at low bit rates fail the SNR search, so the failure path is measured
// too.
TEST(NoAllocTest, EncodingUsesNoHeap) {
  struct Config {
    int rate, kbps, channels, noise;
  };
  const Config configs[] = {
      {48000, 192, 2, 2000},  {44100, 128, 2, 200},  {32000, 96, 1, 8000},
      {24000, 96, 2, 500},    {8000, 64, 2, 3000},   {48000, 448, 6, 4000},
      {48000, 640, 6, 32767}, {48000, 40, 2, 32767},  // fails
      {48000, 32, 6, 1000},                           // fails on every frame
  };
  constexpr int kFrames = 4;
  ac3_set_alloc_hook(library_heap);
  int succeeded = 0, failed = 0;
  for (const Config &c : configs) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.kbps) + " kbit/s " +
                 std::to_string(c.channels) + " ch");
    const std::vector<int16_t> pcm = test_signal(c.channels, kFrames, c.noise, uint32_t(c.kbps));
    std::vector<uint8_t> out(AC3_KRN_MAX_FRAME_BYTES);
    std::vector<int32_t> results(kFrames);
    ac3_krn_handle *h = ac3_Krn_init_encoder(c.rate, c.kbps, c.channels);
    ASSERT_NE(h, nullptr);

    HeapCounter counter;
    for (int f = 0; f < kFrames; ++f)
      results[f] = ac3_Krn_encode_frame(h, out.data(), static_cast<int32_t>(out.size()),
                                        pcm.data() + size_t(f) * 1536 * size_t(c.channels));
    const Counts counts = counter.stop();

    ac3_Krn_stop_encoder(&h);
    EXPECT_EQ(counts.hook, 0);
    EXPECT_EQ(counts.news, 0);
    EXPECT_EQ(counts.mallocs, 0);
    for (int32_t r : results) (r > 0 ? succeeded : failed) += 1;
  }
  ac3_set_alloc_hook(nullptr);
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
