// First half of the A/52 512-point KBD window (alpha 5), Q15, truncated.
#pragma once

#include <cstdint>

extern const int16_t mdct_window[256];
