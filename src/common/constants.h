// SPDX-License-Identifier: BSD-2-Clause
// The shape of a sync frame as the encoder's work arrays hold it. Arrays of
// rows ([kRows][kBins]) keep block b of channel ch at row ac3_row(b, ch);
// rows of channels the stream does not have are neither written nor read.
#pragma once

#include <cstdint>

#include "ac3krn.h"

inline constexpr int32_t kBlocks = 6;          // audio blocks per sync frame
inline constexpr int32_t kMaxChannels = 6;     // coded channels, LFE included (3/2 + LFE)
inline constexpr int32_t kBins = 256;          // transform coefficients per block and channel
inline constexpr int32_t kBlockSamples = 512;  // samples one transform reads: 256 kept, 256 new
inline constexpr int32_t kRows = kBlocks * kMaxChannels;

static_assert(kBlocks * kBins == AC3_KRN_SAMPLES_PER_FRAME);
static_assert(kBlockSamples == 2 * kBins);

// The row of block b and channel ch.
constexpr int32_t ac3_row(int32_t b, int32_t ch) { return b * kMaxChannels + ch; }
