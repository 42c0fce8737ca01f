// SPDX-License-Identifier: BSD-2-Clause
// What lives for one frame: the work arrays of the frame loop, on the
// caller's stack (about 65 KiB), and what the stages hand on to each other.
#pragma once

#include <cstdint>

#include "bitalloc/snr_search.h"
#include "bitstream/frame_syntax.h"
#include "common/constants.h"

// The rows start on 32-byte boundaries, as the SIMD forms like them.
struct ac3_frame_work {
  alignas(32) int32_t coef[kRows][kBins];  // transform coefficients
  // The raw exponents until the exponent stage is done, then the bap of the
  // chosen allocation: one area serves both (the search writes the first
  // bap after the last raw exponent is read).
  alignas(32) uint8_t raw_exp_then_bap[kRows][kBins];
  alignas(32) uint8_t coded_exp[kRows][kBins];  // exponents as transmitted
  uint8_t expstr[kBlocks][kMaxChannels];        // exponent strategies
  int8_t norm_shift[kBlocks][kMaxChannels];
  ac3_search_result alloc;  // the codes and spare bits of the chosen allocation
  ac3_frame_writer writer;
};
