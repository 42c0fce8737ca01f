// SPDX-License-Identifier: BSD-2-Clause
// The instruction sets of the hand-written SIMD forms: which ones this build
// compiles, and the CPU flag that chooses each at run time.
//
// AC3KRN_SIMD_SSE2 is 1 where the build compiles the SSE2 forms: on any x86
// target with SSE2, 32- or 64-bit.
// AC3KRN_SIMD_PCLMUL is 1 where it compiles the forms with carry-less
// multiplication (PCLMULQDQ, with SSSE3): on x86 with GCC or Clang. They are
// compiled for that target alone and chosen at run time when the CPU has it.
// AC3KRN_SIMD_AVX2 is 1 where it compiles the AVX2 forms: on x86-64 with GCC
// or Clang. They too are compiled for their target alone and chosen at run
// time.
// AC3KRN_SIMD_WASM128 is 1 where it compiles the WebAssembly SIMD forms: in a
// wasm32 build with -msimd128, where every engine that runs the module has
// them.
// AC3KRN_NO_SIMD leaves only the portable C forms, which every other CPU
// runs. CMake defines it for -DAC3KRN_SIMD=OFF and for targets other than
// x86 and WebAssembly, and then compiles no file of src/x86/ or src/wasm/.
#pragma once

#include <cstdint>

// The CPU flags, which dsp/cpu.h reads from the CPU. Each area's DSP init
// sets the forms of an instruction set only when its flag is set.
enum : uint32_t {
  AC3_CPU_FLAG_SSE2 = 1u << 0,
  AC3_CPU_FLAG_AVX2 = 1u << 1,    // AVX2 with POPCNT, BMI1 and BMI2; implies SSE2
  AC3_CPU_FLAG_PCLMUL = 1u << 2,  // PCLMULQDQ with SSSE3; implies SSE2
};

#if defined(__SSE2__) && !defined(AC3KRN_NO_SIMD)
#define AC3KRN_SIMD_SSE2 1
#else
#define AC3KRN_SIMD_SSE2 0
#endif

#if AC3KRN_SIMD_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define AC3KRN_SIMD_PCLMUL 1
#else
#define AC3KRN_SIMD_PCLMUL 0
#endif

#if AC3KRN_SIMD_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define AC3KRN_SIMD_AVX2 1
#else
#define AC3KRN_SIMD_AVX2 0
#endif

#if defined(__wasm_simd128__) && !defined(AC3KRN_NO_SIMD)
#define AC3KRN_SIMD_WASM128 1
#else
#define AC3KRN_SIMD_WASM128 0
#endif
