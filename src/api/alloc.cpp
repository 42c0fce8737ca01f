// SPDX-License-Identifier: BSD-2-Clause
#include "api/alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// Allocations pass through this hook when it is set, but ac3_free_slot always calls std::free, so
// a hook must return malloc-compatible blocks.
std::atomic<ac3_alloc_hook> g_hook{nullptr};

void *heap(uint64_t n) {
  ac3_alloc_hook hook = g_hook.load(std::memory_order_acquire);
  if (hook) return hook(n);
  // malloc(0) may return null, which callers would read as failure, so zero becomes one.
  return std::malloc(n ? n : 1);
}
}  // namespace

void ac3_set_alloc_hook(ac3_alloc_hook hook) { g_hook.store(hook, std::memory_order_release); }

void *ac3_alloc(uint32_t n) {
  if (n >= 0x80000000u) return nullptr;
  return heap(n);
}

void *ac3_alloc_zeroed(int32_t n) {
  if (n < 0) return nullptr;
  void *p = heap(static_cast<uint64_t>(n));
  if (p) std::memset(p, 0, static_cast<size_t>(n));
  return p;
}

void ac3_free_slot(void **slot) {
  if (*slot) std::free(*slot);
  *slot = nullptr;
}
