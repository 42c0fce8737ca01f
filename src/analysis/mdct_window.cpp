#include "analysis/mdct_window.h"

// The values come from gen/mdct_window_gen.cpp, which a test runs again.
const int16_t mdct_window[256] = {
#include "analysis/mdct_window_table.inc"
};
