// SPDX-License-Identifier: BSD-2-Clause
// The x86 forms of the mantissa entries (bitstream/mantissa.h), which
// x86/mantissa_init.cpp puts into the table. They live in
// x86/mantissa_avx2.cpp.
#pragma once

#include <cstdint>

#include "bitstream/bit_writer.h"
#include "bitstream/mantissa.h"

void ac3_quantise_block_avx2(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value);
void ac3_append_mantissas_avx2(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value,
                               int32_t channels, const int32_t *endmant);
