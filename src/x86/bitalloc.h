// SPDX-License-Identifier: BSD-2-Clause
// The x86 forms of the bit-allocation entries (bitalloc/bit_alloc.h), which
// x86/bitalloc_init.cpp puts into the table. They live in
// x86/bitalloc_avx2.cpp.
#pragma once

#include <cstdint>

#include "bitalloc/bit_alloc.h"

uint64_t ac3_price_row_avx2(const ac3_row_levels *row, int32_t end, int32_t csnroffst,
                            int32_t fsnroffst);
void ac3_bap_row_avx2(const ac3_row_levels *row, int32_t end, int32_t csnroffst, int32_t fsnroffst,
                      uint8_t *bap);
