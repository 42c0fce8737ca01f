// SPDX-License-Identifier: BSD-2-Clause
#include "frame_header.h"

#include "bitstream/crc.h"
#include "common/stream_tables.h"

namespace ac3host {

uint32_t FrameHeader::sample_rate() const {
  const unsigned shift = bsid > 8 ? bsid - 8 : 0;
  return static_cast<uint32_t>(ac3_base_sample_rates[fscod]) >> shift;
}

unsigned FrameHeader::kbps() const {
  const unsigned shift = bsid > 8 ? bsid - 8 : 0;
  return static_cast<unsigned>(ac3_nominal_bit_rates[frmsizecod / 2]) >> shift;
}

size_t sync_frame_length(const uint8_t *f, size_t size) {
  if (size < 5 || f[0] != 0x0B || f[1] != 0x77) return 0;
  const unsigned fscod = f[4] >> 6, frmsizecod = f[4] & 0x3F;
  if (fscod == 3 || frmsizecod >= kFrmsizecodCount) return 0;
  return 2 * static_cast<size_t>(
                 ac3_frame_words(static_cast<int32_t>(fscod), static_cast<int32_t>(frmsizecod)));
}

std::optional<FrameHeader> parse_frame_header(const uint8_t *f, size_t size) {
  const size_t length = sync_frame_length(f, size);
  if (length == 0 || size < 8 || (f[5] >> 3) > 10) return std::nullopt;
  FrameHeader h;
  h.length = length;
  h.fscod = f[4] >> 6;
  h.frmsizecod = f[4] & 0x3F;
  h.bsid = f[5] >> 3;
  h.bsmod = f[5] & 7;
  h.acmod = f[6] >> 5;
  // Then 2 bits each of centre mix level, surround mix level and surround
  // mode (dsurmod) where the channel mode has them, then the LFE flag.
  unsigned bit = 3;
  if ((h.acmod & 1) && h.acmod != 1) bit += 2;
  if (h.acmod & 4) bit += 2;
  if (h.acmod == 2) bit += 2;
  h.lfe = (f[6 + bit / 8] >> (7 - bit % 8)) & 1;
  return h;
}

namespace {
// Bytes covered by crc1 (from the syncword on): the first 5/8 of the frame.
size_t crc1_end(size_t length) {
  const size_t words = length / 2;
  return 2 * ((words >> 1) + (words >> 3));
}
}  // namespace

bool frame_crcs_valid(const uint8_t *frame, size_t size) {
  const size_t length = sync_frame_length(frame, size);
  if (length == 0 || size < length) return false;
  const auto n = static_cast<int32_t>(length), split = static_cast<int32_t>(crc1_end(length));
  // A region that ends with its own check word leaves remainder 0.
  return ac3_crc16(0, frame + 2, split - 2) == 0 && ac3_crc16(0, frame + split, n - split) == 0;
}

void reseal_frame(uint8_t *frame, size_t length) {
  ac3_place_crcs(frame, static_cast<int32_t>(length / 2));
}

const char *acmod_name(unsigned acmod) {
  static const char *const names[8] = {"1+1", "1/0", "2/0", "3/0", "2/1", "3/1", "2/2", "3/2"};
  return names[acmod & 7];
}

}  // namespace ac3host
