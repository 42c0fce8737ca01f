// SPDX-License-Identifier: BSD-2-Clause
// Reads IEC 61937 streams of AC-3 back into frames, for the tests. Written
// from the receiver's side: the stream is taken as 16-bit little-endian
// stereo samples, and every field is checked as a receiver would see it.
#ifndef AC3KRN_TEST_IEC61937_READER_H
#define AC3KRN_TEST_IEC61937_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace iectest {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kSamplesPerBurst = 2 * 1536;  // both channels of 1536 frames

struct Burst {
  size_t frame_offset = 0;  // stereo sample frame at which it starts
  unsigned bsmod = 0;
  Bytes frame;  // the AC-3 frame, bytes in .ac3 file order
};

struct Stream {
  std::vector<Burst> bursts;
  size_t zero_frames = 0;  // stereo frames of silence outside bursts
  std::string error;       // empty when the whole stream is well formed
  bool ok() const { return error.empty(); }
  Bytes frames() const {
    Bytes all;
    for (const Burst &b : bursts) all.insert(all.end(), b.frame.begin(), b.frame.end());
    return all;
  }
};

inline uint16_t sample(const Bytes &s, size_t i) {
  return static_cast<uint16_t>(s[2 * i] | s[2 * i + 1] << 8);
}

// Reads the burst at sample `at`; false (with `error`) when it is not a
// whole, well-formed AC-3 burst.
inline bool read_burst(const Bytes &s, size_t at, Burst &b, std::string &error) {
  const size_t samples = s.size() / 2;
  auto fail = [&](const std::string &what) {
    error = "burst at sample frame " + std::to_string(at / 2) + ": " + what;
    return false;
  };
  if (at + kSamplesPerBurst > samples) return fail("cut short");
  if (sample(s, at) != 0xF872 || sample(s, at + 1) != 0x4E1F) return fail("no Pa/Pb");
  const uint16_t pc = sample(s, at + 2), pd = sample(s, at + 3);
  // Data type 1 (AC-3), no error flag, no reserved bits, data-stream 0.
  if ((pc & 0x1F) != 1 || (pc & 0xE0) != 0 || (pc >> 11) != 0) return fail("bad Pc");
  if (pd == 0 || pd % 16 != 0 || pd / 16 > kSamplesPerBurst - 4) return fail("bad Pd");
  b.frame_offset = at / 2;
  b.bsmod = (pc >> 8) & 7;
  b.frame.clear();
  const size_t words = pd / 16;
  for (size_t i = 0; i < words; ++i) {
    const uint16_t w = sample(s, at + 4 + i);
    b.frame.push_back(static_cast<uint8_t>(w >> 8));
    b.frame.push_back(static_cast<uint8_t>(w & 0xFF));
  }
  for (size_t i = 4 + words; i < kSamplesPerBurst; ++i)
    if (sample(s, at + i) != 0) return fail("stuffing is not zero");
  return true;
}

// A stream of bursts back to back, one every 1536 sample frames.
inline Stream unwrap(const Bytes &s) {
  Stream out;
  if (s.size() % (2 * kSamplesPerBurst) != 0) {
    out.error = "length is not a whole number of bursts";
    return out;
  }
  for (size_t at = 0; at < s.size() / 2; at += kSamplesPerBurst) {
    Burst b;
    if (!read_burst(s, at, b, out.error)) return out;
    out.bursts.push_back(std::move(b));
  }
  return out;
}

// What a receiver may see around an underrun or a pause: whole bursts, each
// starting on a sample frame, with stretches of zero samples between them.
// Anything else (a burst cut short, one that starts inside another, stray
// samples) is an error.
inline Stream scan(const Bytes &s) {
  Stream out;
  const size_t samples = s.size() / 2;
  if (s.size() % 4 != 0) {
    out.error = "not a whole number of stereo frames";
    return out;
  }
  for (size_t at = 0; at < samples;) {
    if (sample(s, at) == 0 && sample(s, at + 1) == 0) {
      ++out.zero_frames;
      at += 2;
      continue;
    }
    Burst b;
    if (!read_burst(s, at, b, out.error)) return out;
    out.bursts.push_back(std::move(b));
    at += kSamplesPerBurst;
  }
  return out;
}

}  // namespace iectest

#endif
