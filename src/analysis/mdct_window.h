// SPDX-License-Identifier: BSD-2-Clause
// First half of the A/52 512-point KBD window (alpha 5), Q15, truncated:
// entry n weights samples n and 511 - n of a block. The values come from
// gen/mdct_window_gen.cpp, which a test runs again.
#pragma once

#include <cstdint>

inline constexpr int16_t ac3_mdct_window[256] = {
#include "analysis/mdct_window_table.inc"
};
