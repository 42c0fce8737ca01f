// SPDX-License-Identifier: BSD-2-Clause
// Which hand-written SIMD forms this build compiles.
//
// AC3KRN_SIMD_SSE2: the SSE2 forms (any x86 target with SSE2, 32- or 64-bit).
// AC3KRN_SIMD_PCLMUL: the forms with carry-less multiplication (PCLMULQDQ,
// with SSSE3), compiled for that target alone and chosen at run time when
// the CPU has it (x86 with GCC or Clang).
// AC3KRN_SIMD_AVX2: the AVX2 forms, compiled for that target alone and chosen
// at run time when the CPU has AVX2 (x86-64 with GCC or Clang).
// AC3KRN_SIMD_WASM128: the WebAssembly SIMD forms (a wasm32 build with
// -msimd128).
// AC3KRN_NO_SIMD leaves only the portable C forms, the ones every other CPU
// runs: CMake defines it for -DAC3KRN_SIMD=OFF and for targets other than
// x86 and WebAssembly, and then compiles no file of src/x86/ or src/wasm/.
#pragma once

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
