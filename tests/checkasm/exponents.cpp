// SPDX-License-Identifier: BSD-2-Clause
// Checks the exponent entry: the whole exponent stage of one channel.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adversarial.h"
#include "checkasm/checkasm.h"
#include "exponents/exponents.h"

namespace checkasm {
namespace {

using adversarial::ExponentRows;
using adversarial::fill_exponent_rows;
using adversarial::kExponentShapes;

bool check_exponent_stage(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                          int32_t trials) {
  auto a = std::make_unique<ExponentRows>(), b = std::make_unique<ExponentRows>();
  for (int32_t t = 0; t < 3000 * trials; ++t) {
    // The ends reach 244, where the D45 groups still end inside the row.
    const int32_t endmant = t % 7 == 0 ? 7 : t % 3 == 0 ? rng.range(1, 244) : 223;
    const int lfe = endmant == 7 && (t & 1);
    const int32_t ch = rng.range(0, 5);
    // Every shape meets every kind of end, which follows t % 7.
    fill_exponent_rows(rng, *a, ch, (t / 7) % kExponentShapes, endmant);
    std::memcpy(b.get(), a.get(), sizeof *a);
    const int32_t bits_c =
        c.exponents.exponent_stage(a->expstr, a->raw, a->coded, ch, lfe, endmant);
    const int32_t bits_d =
        d.exponents.exponent_stage(b->expstr, b->raw, b->coded, ch, lfe, endmant);
    if (bits_c != bits_d || std::memcmp(a.get(), b.get(), sizeof *a) != 0)
      return fail("exponents.exponent_stage", level,
                  "trial " + std::to_string(t) + " endmant " + std::to_string(endmant) +
                      (lfe ? " lfe" : ""));
  }
  return true;
}

std::function<void()> bench_exponent_stage(const ac3_dsp &d) {
  auto rows = std::make_shared<ExponentRows>();
  auto work = std::make_shared<ExponentRows>();
  Rng rng(7);
  fill_exponent_rows(rng, *rows, 0, 1, 223);
  // The stage merges in place: each call starts from a copy of
  // the rows, which is timed with it.
  return std::function<void()>([d, rows, work] {
    std::memcpy(work->raw, rows->raw, sizeof work->raw);
    d.exponents.exponent_stage(work->expstr, work->raw, work->coded, 0, 0, 223);
  });
}

}  // namespace

void register_exponents(Registry &r) {
  r.add<&ac3_dsp::exponents, &ac3_exponent_dsp::exponent_stage>(
       "exponents.exponent_stage", check_exponent_stage, bench_exponent_stage)
      .reference(ac3_exponent_stage_reference)
      .variant("lanes", ac3_exponent_stage_lanes);
}

}  // namespace checkasm
