// SPDX-License-Identifier: BSD-2-Clause
// Heap routines of the library. Every record is taken from here, so a test
// can make any of them fail.
#pragma once

#include <cstdint>

// A block of n bytes, not zero-filled; null for n >= 2^31 (no heap call) or
// when the heap refuses.
void *ac3_alloc(uint32_t n);
// A zero-filled block of n bytes, or null.
void *ac3_alloc_zeroed(int32_t n);
// Frees the block the slot holds, if any, and clears the slot.
void ac3_free_slot(void **slot);

// Replaces the heap behind the routines above (both null restores malloc).
// The hook receives the size and returns a block or null; it is used by the
// allocation-failure tests and is not part of the public interface.
using ac3_alloc_hook = void *(*)(uint64_t size);
void ac3_set_alloc_hook(ac3_alloc_hook hook);
