// SPDX-License-Identifier: BSD-2-Clause
// Checks the bit-allocation entries: the price and the pointers of one row
// of the SNR offset search.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitalloc/bit_alloc.h"
#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

// Fills a row's levels as the search fills them, and beyond: bases of every
// floor (up to 160) and 0, levels 0 .. 255, every class, and zero bases from
// the end on.
void fill_row_levels(Rng &rng, ac3_row_levels &row, int32_t end, int32_t kind) {
  const int32_t top_base = kind % 3 == 0 ? 160 : 80;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t e = rng.range(0, 24);
    row.base[i] = static_cast<uint8_t>(kind % 4 == 1 ? std::max(top_base - 4 * e, 0)
                                                     : rng.range(0, top_base));
    row.level[i] = static_cast<uint8_t>(kind % 5 == 0 ? rng.range(0, 255) : rng.range(0, 140));
    row.cls[i] = static_cast<uint8_t>(rng.range(0, 7));
    if (kind % 7 == 6 && i < end) {  // every bin at the top address: the sums at their largest
      row.base[i] = static_cast<uint8_t>(top_base);
      row.level[i] = 0;
    }
    if (i >= end) row.base[i] = 0;
  }
}

// Compares the pointers (Bap) or the price of rows at random offsets.
template <bool Bap>
bool check_search_step(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                       int32_t trials) {
  auto row = std::make_unique<ac3_row_levels>();
  uint8_t bap_c[260], bap_d[260];
  for (int32_t t = 0; t < 20000 * trials; ++t) {
    const int32_t end = t % 5 == 0 ? rng.range(1, 256) : t % 2 ? 223 : 7;
    fill_row_levels(rng, *row, end, t);
    const int32_t cs = rng.range(0, 63), fs = rng.range(0, 15);
    std::memset(bap_c, 0xEE, sizeof bap_c);
    std::memset(bap_d, 0xEE, sizeof bap_d);
    c.bitalloc.bap_row(row.get(), end, cs, fs, bap_c);
    d.bitalloc.bap_row(row.get(), end, cs, fs, bap_d);
    const std::string where = "trial " + std::to_string(t) + " end " + std::to_string(end) +
                              " offsets " + std::to_string(cs) + ", " + std::to_string(fs);
    if (std::memcmp(bap_c, bap_d, sizeof bap_c) != 0) return fail("bitalloc.bap_row", level, where);
    if (c.bitalloc.price_row(row.get(), end, cs, fs) !=
        d.bitalloc.price_row(row.get(), end, cs, fs))
      return fail("bitalloc.price_row", level, where);
  }
  return true;
}

std::function<void()> bench_price_row(const ac3_dsp &d) {
  auto row = std::make_shared<ac3_row_levels>();
  Rng rng(7);
  fill_row_levels(rng, *row, 223, 1);
  return std::function<void()>([d, row] {
    volatile uint64_t p = d.bitalloc.price_row(row.get(), 223, 12, 5);
    (void)p;
  });
}

std::function<void()> bench_bap_row(const ac3_dsp &d) {
  auto row = std::make_shared<ac3_row_levels>();
  Rng rng(7);
  fill_row_levels(rng, *row, 223, 1);
  auto bap = std::make_shared<std::vector<uint8_t>>(256);
  return std::function<void()>(
      [d, row, bap] { d.bitalloc.bap_row(row.get(), 223, 12, 5, bap->data()); });
}

}  // namespace

void register_bitalloc(Registry &r) {
  r.add<&ac3_dsp::bitalloc, &ac3_bitalloc_dsp::price_row>("bitalloc.price_row",
                                                          check_search_step<false>, bench_price_row)
      .reference(ac3_price_row_reference)
      .variant("lanes", ac3_price_row_lanes);
  r.add<&ac3_dsp::bitalloc, &ac3_bitalloc_dsp::bap_row>("bitalloc.bap_row", check_search_step<true>,
                                                        bench_bap_row)
      .reference(ac3_bap_row_reference)
      .variant("lanes", ac3_bap_row_lanes);
}

}  // namespace checkasm
