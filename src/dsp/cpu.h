// SPDX-License-Identifier: BSD-2-Clause
// The one place that knows which instruction sets the encoder may use.
//
// ac3_cpu_flags() is what this CPU runs and this build has forms for,
// limited by a mask. Every encoder fills its DSP table from it when it opens
// (ac3_dsp_init), so lowering the mask before an open makes that encoder run
// the forms of a lower level: the tests and benchmarks do that to check and
// time every level. The library itself never changes the mask and reads
// nothing from the environment.
#pragma once

#include <cstdint>

enum : uint32_t {
  AC3_CPU_FLAG_SSE2 = 1u << 0,
  AC3_CPU_FLAG_AVX2 = 1u << 1,    // AVX2 with POPCNT, BMI1 and BMI2; implies SSE2
  AC3_CPU_FLAG_PCLMUL = 1u << 2,  // PCLMULQDQ with SSSE3; implies SSE2
};

// What this CPU has, among the instruction sets this build has forms for.
uint32_t ac3_cpu_detect();

// ac3_cpu_detect() & the mask.
uint32_t ac3_cpu_flags();

// The mask, ~0 (everything) unless lowered. Setting it affects encoders
// opened afterwards, not open ones.
void ac3_cpu_set_mask(uint32_t mask);
uint32_t ac3_cpu_mask();
