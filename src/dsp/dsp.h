// SPDX-License-Identifier: BSD-2-Clause
// The encoder's DSP table gathers the entries of every area. Each area
// defines its struct of function pointers and its init beside its code:
// analysis (analysis/analysis.h), exponents (exponents/exponents.h), bit
// allocation (bitalloc/bit_alloc.h), mantissas (bitstream/mantissa.h) and
// the CRC (bitstream/crc.h). An area's init sets its C forms, then calls its
// x86 init (src/x86/<area>_init.cpp), which sets the forms the CPU flags
// allow. An encoder fills its table once, when it opens. The table with only
// C forms (flags 0) is the straightforward encoder; every other form gives
// the same integers.
#pragma once

#include <cstdint>

#include "analysis/analysis.h"
#include "bitalloc/bit_alloc.h"
#include "bitstream/crc.h"
#include "bitstream/mantissa.h"
#include "exponents/exponents.h"

struct ac3_dsp {
  ac3_analysis_dsp analysis;
  ac3_exponent_dsp exponents;
  ac3_bitalloc_dsp bitalloc;
  ac3_mantissa_dsp mantissa;
  ac3_crc_dsp crc;
};

// Fills every area of the table for the CPU flags (AC3_CPU_FLAG_*, simd.h).
void ac3_dsp_init(ac3_dsp *dsp, uint32_t cpu_flags);
