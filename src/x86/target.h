// SPDX-License-Identifier: BSD-2-Clause
// The targets of the forms for instruction sets above the build's baseline.
// Each such function is compiled for its target alone, so that none of its
// code can run on a CPU without that instruction set.
#pragma once

#define AC3_TARGET_AVX2 __attribute__((target("avx2,popcnt,bmi,bmi2")))
#define AC3_TARGET_PCLMUL __attribute__((target("pclmul,ssse3")))
