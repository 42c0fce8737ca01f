// SPDX-License-Identifier: BSD-2-Clause
// Once set up, the plugin's audio path takes nothing from the heap: writes,
// the bursts they complete, the position, the delay, a pause and an
// underrun's recovery. Counted over the whole process (malloc, calloc,
// realloc and operator new), alsa-lib and the slaves included; not in
// sanitizer builds, whose runtime owns malloc.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "alsa_env.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AC3KRN_NO_MALLOC_INTERPOSE 1
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_calls{0};
void count() {
  if (g_counting.load(std::memory_order_relaxed)) g_calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if !defined(AC3KRN_NO_MALLOC_INTERPOSE)
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *malloc(std::size_t n) noexcept {
  count();
  return __libc_malloc(n);
}
void *calloc(std::size_t n, std::size_t size) noexcept {
  count();
  return __libc_calloc(n, size);
}
void *realloc(void *p, std::size_t n) noexcept {
  count();
  return __libc_realloc(p, n);
}
}
// operator new ends in malloc, which counts it.
#endif

namespace {

using namespace alsatest;

class Counting {
 public:
  Counting() {
    g_calls = 0;
    g_counting = true;
  }
  long stop() {
    g_counting = false;
    return g_calls.load();
  }
};

TEST(AlsaPluginHeap, NothingAllocatedWhileStreaming) {
#if defined(AC3KRN_NO_MALLOC_INTERPOSE)
  GTEST_SKIP() << "the sanitizer runtime owns malloc";
#endif
  // 5.1 as the encoder takes it, and 7.1, which the plugin mixes.
  struct Case {
    const char *pcm;
    std::vector<double> hz;
  } cases[] = {
      {"card", {500, 700, 1100, 1300, 900, 60}},
      {"card_7_1", {500, 700, 1100, 1300, 900, 60, 1500, 1700}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pcm);
    const auto ch = static_cast<unsigned>(c.hz.size());
    Pcm p;
    ASSERT_EQ(p.open(c.pcm, SND_PCM_NONBLOCK), 0) << errors();
    ASSERT_EQ(p.setup(ch, 48000), 0) << errors();
    Card card;
    ASSERT_TRUE(card.ok());
    const std::vector<int16_t> audio = tones(64 * kBurst, c.hz, 48000);
    // The card's recording grows on the heap: room for all of it first.
    card.play(200 * kBurst);
    card.clear();
    size_t at = 0;
    // Writes up to `most` frames, then as much time passes.
    auto step = [&](size_t most) {
      const snd_pcm_sframes_t n =
          snd_pcm_writei(p.pcm, audio.data() + at * ch, std::min(most, audio.size() / ch - at));
      if (n > 0) at += static_cast<size_t>(n);
      snd_pcm_sframes_t d;
      snd_pcm_delay(p.pcm, &d);
      snd_pcm_avail_update(p.pcm);
      card.play(most);
    };
    step(4 * kBurst);  // the first writes start everything
    ASSERT_EQ(snd_pcm_writei(p.pcm, audio.data() + at * ch, kBurst),
              static_cast<snd_pcm_sframes_t>(kBurst));
    at += kBurst;

    Counting counting;
    for (int i = 0; i < 20; ++i) step(1000);
    ASSERT_EQ(snd_pcm_pause(p.pcm, 1), 0);
    card.play(kBurst);
    ASSERT_EQ(snd_pcm_pause(p.pcm, 0), 0);
    for (int i = 0; i < 10; ++i) step(kBurst);
    card.play(10 * kBurst);  // an underrun
    ASSERT_EQ(snd_pcm_avail_update(p.pcm), -EPIPE);
    ASSERT_EQ(snd_pcm_prepare(p.pcm), 0);
    for (int i = 0; i < 10; ++i) step(kBurst);
    EXPECT_EQ(counting.stop(), 0) << "heap allocations in the audio path";
    EXPECT_GT(at, 30 * kBurst);
  }
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new alsatest::Environment);
  return RUN_ALL_TESTS();
}
