// SPDX-License-Identifier: BSD-2-Clause
// The header of an AC-3 sync frame as the hosts read it, and its CRC words.
//
// A sync frame starts with syncinfo (the syncword 0x0B77, crc1, fscod and
// frmsizecod), then bsi: bsid, bsmod, acmod, the mix levels and dsurmod
// where acmod has them, and the LFE flag. fscod and frmsizecod fix the
// frame's length. crc1 covers the first 5/8 of the frame after the syncword,
// crc2 the rest.
//
//   if (auto h = ac3host::parse_frame_header(p, size); h && size >= h->length)
//     consume(p, h->length);
#ifndef AC3HOST_FRAME_HEADER_H
#define AC3HOST_FRAME_HEADER_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ac3host {

struct FrameHeader {
  unsigned fscod = 0, frmsizecod = 0, bsid = 0, bsmod = 0, acmod = 0;
  bool lfe = false;
  size_t length = 0;  // bytes, from fscod and frmsizecod

  uint32_t sample_rate() const;  // the base rate of fscod, halved for bsid 9, quartered for 10
  unsigned kbps() const;         // the nominal bit rate at that rate
};

// The header of the frame at `frame`, of which `size` bytes can be read:
// nothing unless they begin with a syncword, a sample rate code and a frame
// size code that are not reserved, a bsid up to 10 and the header's 8 bytes.
std::optional<FrameHeader> parse_frame_header(const uint8_t *frame, size_t size);

// The length in bytes of the frame at `frame` from its syncinfo alone (5
// bytes); 0 without a syncword or with a reserved fscod or frmsizecod.
size_t sync_frame_length(const uint8_t *frame, size_t size);

// Whether both CRC words of the whole frame at `frame` check.
bool frame_crcs_valid(const uint8_t *frame, size_t size);

// Recomputes crc1 and crc2 of a whole frame of `length` bytes whose other
// bytes were changed.
void reseal_frame(uint8_t *frame, size_t length);

// The name of a channel mode, e.g. "3/2" for acmod 7.
const char *acmod_name(unsigned acmod);

}  // namespace ac3host

#endif
