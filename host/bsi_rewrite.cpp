// SPDX-License-Identifier: BSD-2-Clause
#include "bsi_rewrite.h"

#include <array>

namespace ac3host {

namespace {

// Nominal bit rates by frame size code / 2.
constexpr int kKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                           192, 224, 256, 320, 384, 448, 512, 576, 640};

// Reads and writes fields MSB first at a bit position of a frame.
class Bits {
 public:
  explicit Bits(uint8_t *frame) : p_(frame) {}
  unsigned pos() const { return pos_; }
  void skip(unsigned n) { pos_ += n; }
  unsigned get(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i, ++pos_) v = v << 1 | ((p_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
    return v;
  }
  void put_at(unsigned at, unsigned n, unsigned v) {
    for (unsigned i = 0; i < n; ++i, ++at) {
      const auto mask = static_cast<uint8_t>(0x80u >> (at % 8));
      if ((v >> (n - 1 - i)) & 1u)
        p_[at / 8] |= mask;
      else
        p_[at / 8] &= static_cast<uint8_t>(~mask);
    }
  }

 private:
  uint8_t *p_;
  unsigned pos_ = 0;
};

// Where the rewritable fields sit in one frame (bit positions; 0: absent).
struct Layout {
  unsigned acmod = 0;
  unsigned bsmod = 0, dsurmod = 0, dialnorm = 0, dialnorm2 = 0, copyright = 0;
};

// Walks syncinfo and bsi up to origbs. `frame` is only read.
std::optional<Layout> layout(const uint8_t *frame, size_t size) {
  const size_t length = sync_frame_length(frame, size);
  if (length == 0 || size < length) return std::nullopt;
  Bits b(const_cast<uint8_t *>(frame));
  Layout l;
  b.skip(40);                              // syncword, crc1, fscod, frmsizecod
  if (b.get(5) > 10) return std::nullopt;  // bsid: another syntax
  l.bsmod = b.pos();
  b.skip(3);
  l.acmod = b.get(3);
  if ((l.acmod & 1) && l.acmod != 1) b.skip(2);  // cmixlev
  if (l.acmod & 4) b.skip(2);                    // surmixlev
  if (l.acmod == 2) {
    l.dsurmod = b.pos();
    b.skip(2);
  }
  b.skip(1);  // lfeon
  // One programme, or two in dual mono (acmod 0), each with its dialogue
  // level, compression, language and production information.
  for (int programme = 0; programme < (l.acmod == 0 ? 2 : 1); ++programme) {
    (programme == 0 ? l.dialnorm : l.dialnorm2) = b.pos();
    b.skip(5);
    if (b.get(1)) b.skip(8);  // compre, compr
    if (b.get(1)) b.skip(8);  // langcode, langcod
    if (b.get(1)) b.skip(7);  // audprodie, mixlevel, roomtyp
  }
  l.copyright = b.pos();  // copyrightb, then origbs
  return l;
}

// CRC-16 with generator x^16 + x^15 + x^2 + 1, most significant bit first.
constexpr uint32_t kGenerator = 0x18005;

constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i << 8;
    for (int k = 0; k < 8; ++k) r = (r & 0x8000) ? ((r << 1) ^ kGenerator) & 0xFFFF : r << 1;
    t[i] = static_cast<uint16_t>(r);
  }
  return t;
}
constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();

unsigned crc16(const uint8_t *data, size_t size) {
  unsigned crc = 0;
  for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc >> 8) ^ data[i]] ^ ((crc << 8) & 0xFFFF);
  return crc;
}

// Product of two polynomials over GF(2) modulo the generator.
unsigned gf2_mul(unsigned a, unsigned b) {
  unsigned r = 0;
  for (; b; b >>= 1) {
    if (b & 1) r ^= a;
    a <<= 1;
    if (a & 0x10000) a ^= kGenerator;
  }
  return r;
}

unsigned gf2_pow(unsigned base, unsigned e) {
  unsigned r = 1;
  for (; e; e >>= 1) {
    if (e & 1) r = gf2_mul(r, base);
    base = gf2_mul(base, base);
  }
  return r;
}

// Bytes covered by crc1 (from the syncword on): the first 5/8 of the frame.
size_t crc1_end(size_t length) {
  const size_t words = length / 2;
  return 2 * ((words >> 1) + (words >> 3));
}

void put16(uint8_t *p, unsigned v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace

bool valid(const BsiMetadata &m) {
  return m.dialnorm >= 1 && m.dialnorm <= 31 && m.bsmod <= 7 && m.dsurmod <= 2;
}

size_t sync_frame_length(const uint8_t *f, size_t size) {
  if (size < 5 || f[0] != 0x0B || f[1] != 0x77) return 0;
  const unsigned fscod = f[4] >> 6, frmsizecod = f[4] & 0x3F;
  if (fscod == 3 || frmsizecod >= 38) return 0;
  const int kbps = kKbps[frmsizecod / 2];
  // 16-bit words per frame of 1536 samples at 48, 44.1 and 32 kHz; the
  // 44.1 kHz frames alternate between two lengths.
  const size_t words = fscod == 0   ? 2 * static_cast<size_t>(kbps)
                       : fscod == 2 ? 3 * static_cast<size_t>(kbps)
                                    : static_cast<size_t>(kbps) * 320 / 147 + (frmsizecod & 1);
  return 2 * words;
}

std::optional<BsiMetadata> read_bsi(const uint8_t *frame, size_t size) {
  const std::optional<Layout> l = layout(frame, size);
  if (!l) return std::nullopt;
  Bits b(const_cast<uint8_t *>(frame));
  BsiMetadata m;
  auto field = [&](unsigned at, unsigned n) {
    b.skip(at - b.pos());
    return b.get(n);
  };
  m.bsmod = field(l->bsmod, 3);
  m.dsurmod = l->dsurmod ? field(l->dsurmod, 2) : 0;
  m.dialnorm = field(l->dialnorm, 5);
  m.copyright = field(l->copyright, 1);
  m.original = b.get(1);
  return m;
}

bool rewrite_bsi(uint8_t *frame, size_t size, const BsiMetadata &m) {
  const std::optional<Layout> l = layout(frame, size);
  if (!l || !valid(m)) return false;
  Bits b(frame);
  b.put_at(l->bsmod, 3, m.bsmod);
  if (l->dsurmod) b.put_at(l->dsurmod, 2, m.dsurmod);
  b.put_at(l->dialnorm, 5, m.dialnorm);
  if (l->dialnorm2) b.put_at(l->dialnorm2, 5, m.dialnorm);
  b.put_at(l->copyright, 2, (m.copyright ? 2u : 0u) | (m.original ? 1u : 0u));

  const size_t length = sync_frame_length(frame, size), split = crc1_end(length);
  // crc1 stands at the start of what it protects: the check over bytes
  // 2 .. split - 1 must leave 0, so crc1 is the remainder of the bytes after
  // it, divided by x to the power of the bits that follow crc1 there plus 16.
  const unsigned raw = crc16(frame + 4, split - 4);
  put16(frame + 2, gf2_mul(raw, gf2_pow(0xC002, 8 * static_cast<unsigned>(split) - 16)));
  // crc2 closes the frame: the remainder of the rest before it.
  put16(frame + length - 2, crc16(frame + split, length - split - 2));
  return true;
}

bool frame_crcs_valid(const uint8_t *frame, size_t size) {
  const size_t length = sync_frame_length(frame, size);
  if (length == 0 || size < length) return false;
  const size_t split = crc1_end(length);
  return crc16(frame + 2, split - 2) == 0 && crc16(frame + split, length - split) == 0;
}

}  // namespace ac3host
