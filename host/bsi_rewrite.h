// SPDX-License-Identifier: BSD-2-Clause
// The programme metadata of an AC-3 stream, set after encoding.
//
// The encoder writes fixed values into the bit stream information of every
// sync frame: dialogue level (dialnorm) 31, bit stream mode 0 (complete main
// service), no copyright, original bit stream, surround mode (dsurmod) "not
// indicated". A host that knows better rewrites those fields in each finished
// frame with rewrite_bsi(), which also recomputes both CRC words. The fields
// have fixed widths, so nothing else in the frame moves; with the default
// metadata the frame stays byte for byte what the encoder wrote.
//
//   ac3host::BsiMetadata m;
//   m.dialnorm = 24;
//   ac3host::rewrite_bsi(frame, size, m);  // before the frame is written out
#ifndef AC3HOST_BSI_REWRITE_H
#define AC3HOST_BSI_REWRITE_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ac3host {

struct BsiMetadata {
  // Dialogue level: the programme's dialogue sits at -dialnorm dBFS
  // (1 .. 31; 0 is reserved). A decoder attenuates by 31 - dialnorm dB.
  unsigned dialnorm = 31;
  // Bit stream mode: 0 complete main, 1 music and effects, 2 visually
  // impaired, 3 hearing impaired, 4 dialogue, 5 commentary, 6 emergency,
  // 7 voice over (1/0) or karaoke (other modes).
  unsigned bsmod = 0;
  bool copyright = false;  // copyrightb
  bool original = true;    // origbs: 1 original, 0 a copy
  // 2/0 only (other modes have no such field): 0 not indicated, 1 not
  // matrix-surround encoded, 2 matrix-surround encoded.
  unsigned dsurmod = 0;

  bool operator==(const BsiMetadata &) const = default;
};

// Whether the values are in range: dialnorm 1 .. 31, bsmod 0 .. 7,
// dsurmod 0 .. 2.
bool valid(const BsiMetadata &meta);

// The metadata a sync frame carries; nothing when `size` does not hold a whole
// frame of the syntax this reads (bsid up to 10). In a mode without dsurmod
// the result's dsurmod is 0.
std::optional<BsiMetadata> read_bsi(const uint8_t *frame, size_t size);

// Writes `meta` into the sync frame (dsurmod only in 2/0; in dual mono both
// dialogue levels) and recomputes crc1 and crc2. Returns false and leaves the
// frame untouched when `size` does not hold a whole frame that read_bsi()
// reads or when `meta` is not valid().
bool rewrite_bsi(uint8_t *frame, size_t size, const BsiMetadata &meta);

}  // namespace ac3host

#endif
