// SPDX-License-Identifier: BSD-2-Clause
// Sample rates and bit rates the encoder offers, the defaults the tools pick
// for them, and the header fields of a sync frame.
#ifndef AC3HOST_STREAM_PARAMS_H
#define AC3HOST_STREAM_PARAMS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ac3host {

bool rate_supported(uint32_t rate);
// The nine supported rates, highest first.
std::span<const uint32_t> supported_rates();
const char *supported_rates_text();  // "48000, 44100, ... Hz"

// Bit rates in kbit/s valid at `rate` (ascending); empty for an unsupported rate.
std::vector<int> bit_rates_for(uint32_t rate);
std::string bit_rates_text(uint32_t rate);
// Whether kbps is valid at some supported rate (a first check of -b).
bool bit_rate_valid_anywhere(int kbps);
// The default bit rate for a rate and channel count (1 to 6).
int default_bit_rate(uint32_t rate, unsigned channels);

// Encodes one frame of silence with a fresh encoder: its bytes, or nothing
// when the frame does not fit (or the parameters are refused).
std::optional<std::vector<uint8_t>> encode_silence_frame(uint32_t rate, int kbps,
                                                         unsigned channels);
// The lowest bit rate at `rate` at which silence of `channels` channels fits.
std::optional<int> lowest_working_bit_rate(uint32_t rate, unsigned channels);

// The header fields of a sync frame that -v shows.
struct FrameInfo {
  unsigned fscod = 0, frmsizecod = 0, bsid = 0, bsmod = 0, acmod = 0;
  bool lfe = false;
};
std::optional<FrameInfo> parse_frame_header(const uint8_t *frame, size_t size);
const char *acmod_name(unsigned acmod);  // e.g. "3/2"

}  // namespace ac3host

#endif
