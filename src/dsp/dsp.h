// SPDX-License-Identifier: BSD-2-Clause
// The encoder's DSP table: one struct of function pointers per area, each
// defined by its area, gathered here. An encoder fills its table once when
// it opens: the portable C forms first, then what the CPU flags allow on top
// (on x86: SSE2, then PCLMUL and AVX2). The straightforward encoder is the table with
// only C forms (flags 0); every other form gives the same integers.
//
// To add a form: write it in a file of its instruction set (src/x86/ for
// SSE2 and AVX2, say src/arm/ for NEON), declare it in that directory's
// header, and set it in the architecture's init (dsp/dsp_x86.cpp; an ARM one
// would be dsp/dsp_arm.cpp, with its detection in dsp/cpu_arm.cpp) under the
// CPU flag it needs. tests/checkasm then checks and times it.
#pragma once

#include <cstdint>

#include "analysis/analysis.h"
#include "bitalloc/bit_alloc.h"
#include "bitstream/crc.h"
#include "bitstream/mantissa.h"
#include "exponents/exponents.h"

// The analysis of a whole frame as one step (its C form is
// ac3_analyse_frame), so that a form may take the channels apart from the
// interleaved input in the vector unit. Every form runs the table's
// analysis steps on each block in the same order.
using ac3_analyse_frame_fn = void (*)(const ac3_analysis_dsp &dsp, int16_t (*history)[kBins],
                                      const int16_t *samples, int32_t channels,
                                      int32_t (*coef)[kBins], uint8_t (*raw_exp)[kBins],
                                      int8_t (*norm_shift)[kMaxChannels]);

struct ac3_dsp {
  ac3_analyse_frame_fn analyse_frame;
  ac3_analysis_dsp analysis;
  ac3_exponent_dsp exponents;
  ac3_bitalloc_dsp bitalloc;
  ac3_mantissa_dsp mantissa;
  ac3_crc_dsp crc;
};

// Fills every entry for the CPU flags (AC3_CPU_FLAG_*, dsp/cpu.h).
void ac3_dsp_init(ac3_dsp *dsp, uint32_t cpu_flags);
