// SPDX-License-Identifier: BSD-2-Clause
// The x86 form of the exponent entry (exponents/exponents.h), which
// x86/exponents_init.cpp puts into the table. It lives in
// x86/exponents_sse2.cpp.
#pragma once

#include <cstdint>

#include "common/constants.h"

int32_t ac3_exponent_stage_sse2(uint8_t (*expstr)[kMaxChannels], uint8_t (*raw_exp)[kBins],
                                uint8_t (*coded_exp)[kBins], int32_t ch, int lfe, int32_t endmant);
