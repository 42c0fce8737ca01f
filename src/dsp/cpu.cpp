// SPDX-License-Identifier: BSD-2-Clause
#include "dsp/cpu.h"

#include <atomic>

#include "simd.h"

namespace {
// Detection runs once. Opens on several threads may race to store the same
// value, which is harmless.
constexpr uint32_t kUnknown = ~0u;
std::atomic<uint32_t> g_detected{kUnknown};
std::atomic<uint32_t> g_mask{~0u};
}  // namespace

uint32_t ac3_cpu_detect() {
  uint32_t flags = g_detected.load(std::memory_order_relaxed);
  // A CPU without flags stores 0, which differs from kUnknown, so it is not detected again.
  if (flags == kUnknown) {
#if AC3KRN_SIMD_SSE2
    flags = ac3_cpu_detect_x86();
#else
    flags = 0;
#endif
    g_detected.store(flags, std::memory_order_relaxed);
  }
  return flags;
}

uint32_t ac3_cpu_flags() { return ac3_cpu_detect() & ac3_cpu_mask(); }

void ac3_cpu_set_mask(uint32_t mask) { g_mask.store(mask, std::memory_order_relaxed); }

uint32_t ac3_cpu_mask() { return g_mask.load(std::memory_order_relaxed); }
