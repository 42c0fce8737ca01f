// SPDX-License-Identifier: BSD-2-Clause
// The lowest bit rates that are safe for any signal.
//
// The encoder codes every channel over its full bandwidth at every bit rate,
// so at the low rates a dense signal can need more bits for its exponents and
// coarsest mantissas than a frame holds; such a frame is replaced by silence
// (FrameStream). The table holds, per sample rate and channel count, the
// lowest bit rate from which on none of the hard test signals (full-scale
// white noise; music at its own level and then driven four times past full
// scale and clipped; full-scale square waves) loses a frame, measured by
// gen/safe_bit_rate_gen.cpp, which prints safe_bit_rates_table.inc.
#ifndef AC3HOST_SAFE_BIT_RATES_H
#define AC3HOST_SAFE_BIT_RATES_H

#include <cstdint>
#include <string>

namespace ac3host {

// The safe bit rate in kbit/s for a supported rate and 1 to 6 channels; 0
// for anything else.
int safe_bit_rate(uint32_t rate, unsigned channels);

// The advice for messages: "for 2 channels at 48000 Hz, 80 kbit/s or more
// keeps every frame even of noise and clipped music".
std::string safe_bit_rate_advice(uint32_t rate, unsigned channels);

}  // namespace ac3host

#endif
