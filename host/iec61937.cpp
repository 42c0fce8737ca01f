// SPDX-License-Identifier: BSD-2-Clause
#include "iec61937.h"

#include <algorithm>
#include <optional>

#include "frame_header.h"
#include "stream_params.h"

namespace ac3host {

namespace {

// Packs an AC-3 sync frame into a fixed-size burst and feeds that burst out in pieces.
// wrap_ac3_burst() validates the frame before it writes anything; BurstQueue::put() calls it on
// its own buffer, and unwritten() and written() then walk through that buffer by means of left_.
constexpr uint16_t kPa = 0xF872;
constexpr uint16_t kPb = 0x4E1F;
constexpr uint16_t kDataTypeAc3 = 1;

void put_le16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool spdif_rate_supported(uint32_t rate) { return full_rate(rate); }

std::string spdif_rate_error(uint32_t rate) {
  // Three entries are read below, so full_rates() has to supply at least three.
  const std::span<const uint32_t> r = full_rates();
  return "S/PDIF and HDMI carry AC-3 only at " + std::to_string(r[0]) + ", " +
         std::to_string(r[1]) + " or " + std::to_string(r[2]) + " Hz, not at " +
         std::to_string(rate) + " Hz (receivers do not accept the half- and quarter-rate streams)";
}

const char *describe(BurstError error) {
  switch (error) {
    case BurstError::kNone:
      return "no error";
    case BurstError::kNotAFrame:
      return "not a whole AC-3 sync frame";
    case BurstError::kRate:
      return "an AC-3 frame at a half or quarter sample rate, which S/PDIF and HDMI do not carry";
  }
  return "unknown error";
}

BurstError wrap_ac3_burst(std::span<const uint8_t> frame, std::span<uint8_t, kBurstBytes> burst) {
  // Six bytes are needed because bytes 4 and 5 are read before the header is parsed.
  if (frame.size() < 6 || frame[0] != 0x0B || frame[1] != 0x77) return BurstError::kNotAFrame;
  // A reserved sample rate code, or a half- or quarter-rate frame (bsid 9, 10).
  const unsigned fscod = frame[4] >> 6, bsid = frame[5] >> 3;
  // Tested before parsing, which would accept bsid 9 and 10 and would turn a reserved fscod into
  // kNotAFrame.
  if (fscod == 3 || bsid == 9 || bsid == 10) return BurstError::kRate;
  const std::optional<FrameHeader> h = parse_frame_header(frame.data(), frame.size());
  if (!h || frame.size() != h->length) return BurstError::kNotAFrame;
  const unsigned bsmod = h->bsmod;

  uint8_t *out = burst.data();
  put_le16(out, kPa);
  put_le16(out + 2, kPb);
  // With bsmod 2 this gives 0x0201, stored as the bytes 01 02.
  put_le16(out + 4, static_cast<uint16_t>(kDataTypeAc3 | bsmod << 8));
  put_le16(out + 6, static_cast<uint16_t>(frame.size() * 8));
  // Each big-endian word of the frame becomes one little-endian sample.
  uint8_t *payload = out + 8;
  // The length equals h->length, which is twice a word count and so even; frame[i + 1] stays in
  // range. The syncword 0B 77 comes out as 77 0B.
  for (size_t i = 0; i < frame.size(); i += 2) {
    payload[i] = frame[i + 1];
    payload[i + 1] = frame[i];
  }
  // Clears what a longer earlier frame may have left in a reused buffer.
  std::fill(payload + frame.size(), out + kBurstBytes, uint8_t{0});
  return BurstError::kNone;
}

BurstError BurstQueue::put(std::span<const uint8_t> frame) {
  const BurstError e = wrap_ac3_burst(frame, burst_);
  if (e != BurstError::kNone) burst_.fill(0);
  left_ = kBurstFrames;
  return e;
}

std::span<const uint8_t> BurstQueue::unwritten() const {
  // The unwritten part is the tail: after 500 of 1536 sample frames, 1036 are left, the last 4144
  // bytes.
  return std::span<const uint8_t>(burst_).last(left_ * 4);
}

// Clamped, so too large a count empties the queue instead of wrapping left_ around.
void BurstQueue::written(size_t frames) { left_ -= std::min(frames, left_); }

}  // namespace ac3host
