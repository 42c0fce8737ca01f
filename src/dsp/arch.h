// SPDX-License-Identifier: BSD-2-Clause
// The parts of the CPU detection and of the DSP init that each architecture
// brings (compiled only where that architecture's forms are).
#pragma once

#include <cstdint>

struct ac3_dsp;

// x86 (dsp/cpu_x86.cpp, dsp/dsp_x86.cpp): AC3_CPU_FLAG_SSE2,
// AC3_CPU_FLAG_PCLMUL and AC3_CPU_FLAG_AVX2 as the CPU and the operating
// system support them; and the SSE2 forms over the C forms, then the PCLMUL
// and the AVX2 ones, as far as the flags allow.
uint32_t ac3_cpu_detect_x86();
void ac3_dsp_init_x86(ac3_dsp *dsp, uint32_t cpu_flags);

// WebAssembly (dsp/dsp_wasm.cpp): the SIMD forms over the C forms.
void ac3_dsp_init_wasm(ac3_dsp *dsp);
