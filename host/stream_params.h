// SPDX-License-Identifier: BSD-2-Clause
// Sample rates and bit rates the encoder offers and the defaults the hosts
// pick for them. The rates and bit rates come from the encoder's own table
// (common/stream_tables.h).
#ifndef AC3HOST_STREAM_PARAMS_H
#define AC3HOST_STREAM_PARAMS_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/stream_tables.h"

namespace ac3host {

bool rate_supported(uint32_t rate);
// The nine supported rates, highest first: the three full rates, then their
// halves, then their quarters.
std::span<const uint32_t> supported_rates();
const char *supported_rates_text();  // "48000, 44100, ... Hz"

// The full rates (48000, 44100, 32000 Hz): plain A/52, which every decoder
// plays and S/PDIF and HDMI carry. The others give reduced-rate streams.
inline constexpr std::array<uint32_t, 3> kFullRates = {
    static_cast<uint32_t>(ac3_base_sample_rates[0]),
    static_cast<uint32_t>(ac3_base_sample_rates[1]),
    static_cast<uint32_t>(ac3_base_sample_rates[2])};
std::span<const uint32_t> full_rates();
bool full_rate(uint32_t rate);
// The bsid of a stream at a supported rate: 8, 9 at the half rates, 10 at
// the quarter rates.
unsigned bsid_for(uint32_t rate);
// The full rate of a rate's family: 44100 Hz for multiples of 11025 Hz
// (22050, 88200, ...), 48000 Hz for every other rate. Input at a rate the
// encoder does not take is resampled to it.
uint32_t family_full_rate(uint32_t rate);
// What ac3enc and the element say when they write a stream at a supported
// rate that is not a full rate: what the stream is, what rejects it and the
// full rate of its family that every decoder takes. One sentence without a
// final stop; each host adds how it gets the full rate.
std::string reduced_rate_warning(uint32_t rate);

// Bit rates in kbit/s valid at `rate` (ascending); empty for an unsupported rate.
std::vector<int> bit_rates_for(uint32_t rate);
std::string bit_rates_text(uint32_t rate);
// Whether kbps is valid at some supported rate (a first check of -b).
bool bit_rate_valid_anywhere(int kbps);
// The default bit rate for a rate and channel count (1 to 6).
int default_bit_rate(uint32_t rate, unsigned channels);
// The default bit rates at the full rates, for help texts: "96, 192, 256,
// 320, 384 or 448 kbit/s for 1 to 6 channels".
const char *default_bit_rates_text();

// Encodes one frame of silence with a fresh encoder: its bytes, or nothing
// when the frame does not fit (or the parameters are refused).
std::optional<std::vector<uint8_t>> encode_silence_frame(uint32_t rate, int kbps,
                                                         unsigned channels);
// The lowest bit rate at `rate` at which silence of `channels` channels fits.
std::optional<int> lowest_working_bit_rate(uint32_t rate, unsigned channels);

}  // namespace ac3host

#endif
