// The offset-independent part of the allocation, computed for speed.
#pragma once

#include <cstdint>

#include "bitalloc/bit_alloc.h"

// The masking curve mask[0 .. bndend - 1] of one row of exponents, equal bit
// for bit to the one of ac3_bit_alloc_mask with the same arguments. Needs
// exponents 0 .. 24 and the end and lfe combinations that
// ac3_bit_alloc_channel accepts. Returns bndend.
int32_t ac3_fast_mask(const ac3_ba_params *p, const uint8_t *exp, int32_t end, int32_t fgain,
                      int lfe, int16_t *mask);
