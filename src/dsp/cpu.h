// SPDX-License-Identifier: BSD-2-Clause
// The one place that knows which instruction sets the encoder may use.
//
// ac3_cpu_flags() returns what this CPU runs and this build has forms for,
// limited by a mask. Every encoder fills its DSP table from it when it opens
// (ac3_dsp_init), so an encoder opened after the mask is lowered runs the
// forms of a lower level. The tests and benchmarks do that to check and time
// every level. The library itself never changes the mask and reads nothing
// from the environment.
#pragma once

#include <cstdint>

#include "simd.h"

// Returns the flags (AC3_CPU_FLAG_*, simd.h) of what this CPU has, among the
// instruction sets this build has forms for.
uint32_t ac3_cpu_detect();

// Returns ac3_cpu_detect() & the mask.
uint32_t ac3_cpu_flags();

// The mask is ~0 (everything) unless lowered. Setting it affects encoders
// opened afterwards, not open ones.
void ac3_cpu_set_mask(uint32_t mask);
uint32_t ac3_cpu_mask();

// Asks an x86 CPU and its operating system (dsp/cpu_x86.cpp, compiled where
// the build has x86 forms).
uint32_t ac3_cpu_detect_x86();
