// SPDX-License-Identifier: BSD-2-Clause
#include "bsi_rewrite.h"

#include "frame_header.h"

namespace ac3host {

namespace {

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
  const std::optional<FrameHeader> h = parse_frame_header(frame, size);
  if (!h || size < h->length) return std::nullopt;
  Bits b(const_cast<uint8_t *>(frame));
  Layout l;
  b.skip(45);  // syncword, crc1, fscod, frmsizecod, bsid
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

}  // namespace

bool valid(const BsiMetadata &m) {
  return m.dialnorm >= 1 && m.dialnorm <= 31 && m.bsmod <= 7 && m.dsurmod <= 2;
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

  reseal_frame(frame, sync_frame_length(frame, size));
  return true;
}

}  // namespace ac3host
