// SPDX-License-Identifier: BSD-2-Clause
// Builds AIFF, AIFF-C, W64 and CAF files byte by byte for the ac3enc tests,
// from 16-bit samples, independently of the library that reads them.
#ifndef AC3ENC_TEST_CONTAINER_BUILDER_H
#define AC3ENC_TEST_CONTAINER_BUILDER_H

#include "wav_builder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace containertest {

using wavtest::Bytes;
using wavtest::put;
using wavtest::operator+;

inline void put_be(Bytes &b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put_tag(Bytes &b, const char *tag) { b.insert(b.end(), tag, tag + 4); }

// A chunk with a 4-byte tag and a big-endian 32-bit size, padded to even.
inline Bytes be_chunk(const char *tag, const Bytes &body) {
  Bytes b;
  put_tag(b, tag);
  put_be(b, body.size(), 4);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

// A whole number of Hz as an 80-bit IEEE extended value (AIFF's rate).
inline Bytes extended80(uint32_t rate) {
  Bytes b;
  const int e = 31 - std::countl_zero(rate);
  put_be(b, 16383 + e, 2);
  put_be(b, uint64_t{rate} << (63 - e), 8);
  return b;
}

enum class Aiff { Plain, Sowt, Fl32 };

// AIFF (16-bit big-endian) or AIFF-C with 'sowt' (16-bit little-endian) or
// 'fl32' (32-bit big-endian float) samples.
inline Bytes aiff(const std::vector<int16_t> &s, uint16_t channels, uint32_t rate,
                  Aiff kind = Aiff::Plain) {
  const bool aifc = kind != Aiff::Plain;
  Bytes comm;
  put_be(comm, channels, 2);
  put_be(comm, s.size() / channels, 4);
  put_be(comm, kind == Aiff::Fl32 ? 32 : 16, 2);
  const Bytes ext = extended80(rate);
  comm.insert(comm.end(), ext.begin(), ext.end());
  if (aifc) {
    put_tag(comm, kind == Aiff::Sowt ? "sowt" : "fl32");
    comm.push_back(0);  // empty name, and its pad byte
    comm.push_back(0);
  }
  Bytes ssnd;
  put_be(ssnd, 0, 4);  // offset
  put_be(ssnd, 0, 4);  // block size
  for (int16_t v : s) {
    if (kind == Aiff::Fl32) {
      const float f = v / 32768.0f;
      uint32_t u;
      std::memcpy(&u, &f, 4);
      put_be(ssnd, u, 4);
    } else if (kind == Aiff::Sowt) {
      put(ssnd, static_cast<uint16_t>(v), 2);
    } else {
      put_be(ssnd, static_cast<uint16_t>(v), 2);
    }
  }
  Bytes form;
  put_tag(form, aifc ? "AIFC" : "AIFF");
  if (aifc) {
    Bytes version;
    put_be(version, 0xA2805140u, 4);
    const Bytes fver = be_chunk("FVER", version);
    form.insert(form.end(), fver.begin(), fver.end());
  }
  for (const Bytes &c : {be_chunk("COMM", comm), be_chunk("SSND", ssnd)})
    form.insert(form.end(), c.begin(), c.end());
  Bytes b;
  put_tag(b, "FORM");
  put_be(b, form.size(), 4);
  b.insert(b.end(), form.begin(), form.end());
  return b;
}

// Sony Wave64 with 24-bit samples (the 16-bit values shifted up).
inline Bytes w64(const std::vector<int16_t> &s, uint16_t channels, uint32_t rate) {
  auto guid = [](const char *tag, bool riff) {
    const uint8_t riff_tail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                   0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    const uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                              0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    // Sized first: growing a 4-byte vector here trips GCC 12's array-bounds
    // check on 32-bit ARM.
    Bytes g(16);
    std::memcpy(g.data(), tag, 4);
    std::memcpy(g.data() + 4, riff ? riff_tail : tail, 12);
    return g;
  };
  auto chunk = [&](const char *tag, const Bytes &body) {
    Bytes c = guid(tag, false);
    put(c, 24 + body.size(), 8);
    c.insert(c.end(), body.begin(), body.end());
    while (c.size() % 8) c.push_back(0);
    return c;
  };
  const uint16_t align = static_cast<uint16_t>(channels * 3);
  Bytes fmt;
  put(fmt, 1, 2);
  put(fmt, channels, 2);
  put(fmt, rate, 4);
  put(fmt, uint64_t{rate} * align, 4);
  put(fmt, align, 2);
  put(fmt, 24, 2);
  const Bytes body = chunk("fmt ", fmt) + chunk("data", wavtest::samples(s, 1, 24));
  Bytes b = guid("riff", true);
  put(b, 40 + body.size(), 8);
  b = b + guid("wave", false) + body;
  return b;
}

// CAF with 16-bit big-endian integer samples; `layout` a channel layout tag
// for a 'chan' chunk.
inline Bytes caf(const std::vector<int16_t> &s, uint32_t channels, uint32_t rate,
                 std::optional<uint32_t> layout = {}) {
  auto chunk = [](const char *tag, const Bytes &body) {
    Bytes c;
    put_tag(c, tag);
    put_be(c, body.size(), 8);
    c.insert(c.end(), body.begin(), body.end());
    return c;
  };
  Bytes desc;
  const double r = rate;
  uint64_t bits;
  std::memcpy(&bits, &r, 8);
  put_be(desc, bits, 8);
  put_tag(desc, "lpcm");
  put_be(desc, 0, 4);  // flags: integer, big-endian
  put_be(desc, 2 * channels, 4);
  put_be(desc, 1, 4);
  put_be(desc, channels, 4);
  put_be(desc, 16, 4);
  Bytes b;
  put_tag(b, "caff");
  put_be(b, 1, 2);
  put_be(b, 0, 2);
  b = b + chunk("desc", desc);
  if (layout) {
    Bytes chan;
    put_be(chan, *layout, 4);
    put_be(chan, 0, 4);
    put_be(chan, 0, 4);
    b = b + chunk("chan", chan);
  }
  Bytes data;
  put_be(data, 0, 4);  // edit count
  for (int16_t v : s) put_be(data, static_cast<uint16_t>(v), 2);
  return b + chunk("data", data);
}

}  // namespace containertest

#endif
