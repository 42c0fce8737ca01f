// SPDX-License-Identifier: BSD-2-Clause
// AC-3 frames as IEC 61937 bursts, the form in which S/PDIF and HDMI carry a
// compressed stream in place of two channels of 16-bit PCM.
//
// Each sync frame becomes one burst of 1536 stereo sample frames (the AC-3
// repetition period) at the frame's own sample rate:
//
//   sample  0: Pa 0xF872      sample 1: Pb 0x4E1F     (sync preamble)
//   sample  2: Pc             data type 1 (AC-3) in bits 0-4, the frame's
//                             bsmod in bits 8-10, data-stream number 0
//   sample  3: Pd             payload length in bits
//   sample  4 ...:            the frame's 16-bit words, first byte high,
//                             one word per sample
//   then zeros up to sample 3071 (the two channels of 1536 sample frames).
//
// Samples are written as 16-bit little-endian, so in the byte stream each
// word of the frame appears with its two bytes swapped against an .ac3 file.
// bsmod is read from the frame itself: a frame whose bsi was rewritten keeps
// a matching Pc.
//
// Receivers take AC-3 this way only at 48000, 44100 and 32000 Hz; frames at
// the half and quarter rates (bsid 9 and 10) are refused.
#ifndef AC3HOST_IEC61937_H
#define AC3HOST_IEC61937_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ac3host {

// Stereo sample frames in one burst, and its size as 16-bit stereo.
inline constexpr size_t kBurstFrames = 1536;
inline constexpr size_t kBurstBytes = kBurstFrames * 4;
// Bytes of frame a burst can hold after its four preamble words.
inline constexpr size_t kBurstPayloadMax = kBurstBytes - 8;

// Whether AC-3 at this sample rate can be sent as IEC 61937 bursts.
bool spdif_rate_supported(uint32_t rate);
// Why a rate cannot be sent, naming the rates that can.
std::string spdif_rate_error(uint32_t rate);

enum class BurstError {
  kNone,
  kNotAFrame,  // no syncword, or a length that does not match its header
  kRate,       // a half- or quarter-rate frame, or a reserved sample rate
};
const char *describe(BurstError error);

// Wraps one whole AC-3 sync frame into `burst`. Nothing is written when the
// frame is refused.
BurstError wrap_ac3_burst(std::span<const uint8_t> frame, std::span<uint8_t, kBurstBytes> burst);

// One burst on its way out, for a host that sends frames as bursts
// (ac3enc --spdif, the ALSA plugin): it wraps each frame into the burst and
// tracks how much of the burst the host has written, which may take several
// writes of part of it.
//
//   ac3host::BurstQueue q;
//   if (q.put(frame) != ac3host::BurstError::kNone) ...;
//   while (!q.empty()) q.written(write(q.unwritten()));  // write() returns sample frames
class BurstQueue {
 public:
  // Wraps a whole frame into the burst, replacing what was left of the
  // last one. A frame that cannot be sent gives a burst of zeros, which
  // keeps the stream's timing, and its error.
  BurstError put(std::span<const uint8_t> frame);
  // The bytes of the burst not yet written: whole stereo sample frames of 4
  // bytes.
  std::span<const uint8_t> unwritten() const;
  size_t unwritten_frames() const { return left_; }
  bool empty() const { return left_ == 0; }
  // The host wrote `frames` sample frames of unwritten().
  void written(size_t frames);
  // Drops what was left.
  void clear() { left_ = 0; }

 private:
  std::array<uint8_t, kBurstBytes> burst_{};
  size_t left_ = 0;  // sample frames at the end of burst_ not yet written
};

}  // namespace ac3host

#endif
