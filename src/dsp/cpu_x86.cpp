// SPDX-License-Identifier: BSD-2-Clause
// Asks the CPU and the operating system which x86 instruction sets they
// support.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include <cpuid.h>

#include "dsp/cpu.h"

uint32_t ac3_cpu_detect_x86() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  uint32_t flags = 0;
  if (edx & (1u << 26)) flags |= AC3_CPU_FLAG_SSE2;
#if AC3KRN_SIMD_PCLMUL
  constexpr unsigned kPclmul = 1u << 1, kSsse3 = 1u << 9;
  if ((flags & AC3_CPU_FLAG_SSE2) && (ecx & (kPclmul | kSsse3)) == (kPclmul | kSsse3))
    flags |= AC3_CPU_FLAG_PCLMUL;
#endif
#if AC3KRN_SIMD_AVX2
  // AVX2 needs the instructions (leaf 7) and an operating system that saves
  // the 256-bit registers: OSXSAVE and AVX in leaf 1, XMM and YMM state
  // enabled in XCR0. The AVX2 forms also use POPCNT and the bit manipulation
  // of BMI1 and BMI2, which every CPU with AVX2 has.
  const bool osxsave = ecx & (1u << 27);
  const bool avx = ecx & (1u << 28);
  const bool popcnt = ecx & (1u << 23);
  if ((flags & AC3_CPU_FLAG_SSE2) && osxsave && avx && popcnt && __get_cpuid_max(0, nullptr) >= 7) {
    unsigned xcr0 = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if ((xcr0 & 6) == 6) {
      __cpuid_count(7, 0, eax, ebx, ecx, edx);
      constexpr unsigned kBmi1 = 1u << 3, kAvx2 = 1u << 5, kBmi2 = 1u << 8;
      if ((ebx & (kBmi1 | kAvx2 | kBmi2)) == (kBmi1 | kAvx2 | kBmi2)) flags |= AC3_CPU_FLAG_AVX2;
    }
  }
#endif
  return flags;
}
#endif
