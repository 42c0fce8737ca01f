// SPDX-License-Identifier: BSD-2-Clause
// Checks the CRC entry: the remainder of a region of the frame.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitstream/crc.h"
#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

// A frame's CRCs start from 0. The check covers other start values, every
// length from 0 and every alignment too.
bool check_crc(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
               int32_t trials) {
  std::vector<uint8_t> data(3840 + 16);
  for (int32_t t = 0; t < 20000 * trials; ++t) {
    const int32_t length = t % 4 == 0 ? rng.range(0, 80) : rng.range(0, 3840);
    const int32_t offset = rng.range(0, 15);
    const auto start = static_cast<uint16_t>(t % 3 == 0 ? rng.next() : 0);
    const int32_t fill = t % 7;  // 0: random bytes, 1: zeros, 2: ones, else sparse
    for (uint8_t &b : data)
      b = static_cast<uint8_t>(fill == 0   ? rng.next()
                               : fill == 1 ? 0
                               : fill == 2 ? 0xFF
                                           : (rng.range(0, 15) == 0 ? rng.next() : 0));
    const uint16_t want = c.crc.crc16(start, data.data() + offset, length);
    const uint16_t got = d.crc.crc16(start, data.data() + offset, length);
    if (want != got)
      return fail("crc.crc16", level,
                  "trial " + std::to_string(t) + " length " + std::to_string(length) + " start " +
                      std::to_string(start));
  }
  return true;
}

std::function<void()> bench_crc16(const ac3_dsp &d) {
  // The region of crc1 of a 448 kbit/s frame at 48 kHz.
  auto data = std::make_shared<std::vector<uint8_t>>(1116);
  Rng rng(7);
  for (uint8_t &b : *data) b = static_cast<uint8_t>(rng.next());
  return std::function<void()>([d, data] {
    volatile uint16_t r = d.crc.crc16(0, data->data(), 1116);
    (void)r;
  });
}

}  // namespace

void register_crc(Registry &r) {
  r.add<&ac3_dsp::crc, &ac3_crc_dsp::crc16>("crc.crc16", check_crc, bench_crc16)
      .reference(ac3_crc16_reference);
}

}  // namespace checkasm
