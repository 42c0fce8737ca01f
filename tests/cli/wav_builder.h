// SPDX-License-Identifier: BSD-2-Clause
// Builds WAV files byte by byte for the ac3enc tests, including malformed
// ones: every size field can be given explicitly.
#ifndef AC3ENC_TEST_WAV_BUILDER_H
#define AC3ENC_TEST_WAV_BUILDER_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<uint8_t>;

inline void put(Bytes &b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put_id(Bytes &b, const char *id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}
inline Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Fmt {
  uint16_t tag = 1;  // 1 PCM, 3 float; with ext_mask the extensible form
  uint16_t channels = 2;
  uint32_t rate = 48000;
  uint16_t bits = 16;
  std::optional<uint32_t> ext_mask;  // write WAVE_FORMAT_EXTENSIBLE with this mask
};

// A chunk with its header; odd bodies get their pad byte. `size` overrides
// the size field.
inline Bytes chunk(const char *id, const Bytes &body, std::optional<uint32_t> size = {}) {
  Bytes b;
  put_id(b, id);
  put(b, size ? *size : body.size(), 4);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

inline Bytes fmt_chunk(const Fmt &f) {
  Bytes b;
  const uint16_t align = static_cast<uint16_t>(f.channels * (f.bits / 8));
  put(b, f.ext_mask ? 0xFFFE : f.tag, 2);
  put(b, f.channels, 2);
  put(b, f.rate, 4);
  put(b, uint64_t{f.rate} * align, 4);
  put(b, align, 2);
  put(b, f.bits, 2);
  if (f.ext_mask) {
    put(b, 22, 2);
    put(b, f.bits, 2);
    put(b, *f.ext_mask, 4);
    put(b, f.tag, 2);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 14);
  }
  return chunk("fmt ", b);
}

inline Bytes ds64_chunk(uint64_t riff_size, uint64_t data_size, uint64_t sample_count) {
  Bytes b;
  put(b, riff_size, 8);
  put(b, data_size, 8);
  put(b, sample_count, 8);
  put(b, 0, 4);
  return chunk("ds64", b);
}

// The container around a list of chunks; the RIFF size is right unless given.
inline Bytes wav(const std::vector<Bytes> &chunks, const char *magic = "RIFF",
                 std::optional<uint32_t> riff_size = {}) {
  Bytes body;
  put_id(body, "WAVE");
  for (const Bytes &c : chunks) body = body + c;
  Bytes b;
  put_id(b, magic);
  put(b, riff_size ? *riff_size : body.size(), 4);
  return b + body;
}

// Sample data in a given format from 16-bit values. `extra` adds that much
// below the 16-bit step (in 16-bit units, |extra| < 0.5), which the encoder's
// rounding must remove again.
inline Bytes samples(const std::vector<int16_t> &s, uint16_t tag, uint16_t bits, double extra = 0) {
  Bytes b;
  for (int16_t v : s) {
    if (tag == 3 && bits == 32) {
      float f = static_cast<float>((v + extra) / 32768.0);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      put(b, u, 4);
    } else if (tag == 3) {
      double d = (v + extra) / 32768.0;
      uint64_t u;
      std::memcpy(&u, &d, 8);
      put(b, u, 8);
    } else if (bits == 8) {
      b.push_back(static_cast<uint8_t>((v >> 8) + 128));
    } else if (bits == 16) {
      put(b, static_cast<uint16_t>(v), 2);
    } else {
      const int shift = bits - 16;
      const auto low = static_cast<int64_t>(std::lround(extra * (1 << shift)));
      put(b, static_cast<uint64_t>(int64_t{v} * (int64_t{1} << shift) + low), bits / 8);
    }
  }
  return b;
}

// A plain 16-bit PCM WAV of interleaved samples.
inline Bytes pcm16_wav(const std::vector<int16_t> &s, uint16_t channels, uint32_t rate,
                       std::optional<uint32_t> mask = {}) {
  Fmt f;
  f.channels = channels;
  f.rate = rate;
  f.ext_mask = mask;
  return wav({fmt_chunk(f), chunk("data", samples(s, 1, 16))});
}

// Music-like test signal: a few partials and some noise, on a grid of 256
// so that even 8-bit input carries it exactly.
inline std::vector<int16_t> music(size_t frames, unsigned channels, uint32_t rate = 48000,
                                  double level = 0.3) {
  std::vector<int16_t> s(frames * channels);
  uint32_t noise = 12345;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (unsigned c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      double v = 0.5 * std::sin(2 * M_PI * (220.0 + 55 * c) * t) +
                 0.3 * std::sin(2 * M_PI * (330.0 + 40 * c) * t + c) +
                 0.2 * std::sin(2 * M_PI * 1250.0 * t) * std::sin(2 * M_PI * 3 * t) +
                 0.1 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
      long q = std::lround(level * v * 128.0) * 256;
      s[i * channels + c] = static_cast<int16_t>(std::clamp(q, -32768L, 32512L));
    }
  }
  return s;
}

inline void write_file(const std::string &path, const Bytes &b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace wavtest

#endif
