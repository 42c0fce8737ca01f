// SPDX-License-Identifier: BSD-2-Clause
// Checks the analysis entries: the whole frame, the window, the transform
// and the raw exponents.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adversarial.h"
#include "analysis/analysis.h"
#include "analysis/mdct.h"
#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

// Fills x with 16-bit material of one kind; the kinds include silence and
// full-scale runs.
void fill_samples(Rng &rng, int16_t *x, int32_t n, int32_t kind) {
  const auto &kinds = adversarial::kinds();
  // Silence has no entry in the table: it is the index one past the last, and larger indices wrap
  // round by the modulo below.
  if (kind == static_cast<int32_t>(kinds.size())) {
    std::fill(x, x + n, int16_t{0});
    return;
  }
  kinds[static_cast<size_t>(kind) % kinds.size()].fill(rng, x, n);
}
// Counts silence as well, so t % sample_kinds() reaches every kind in turn, silence last.
int32_t sample_kinds() { return static_cast<int32_t>(adversarial::kinds().size()) + 1; }

// Keeps the benchmark's output at the 32-byte alignment that check_window gives its arrays; a
// plain std::vector<int16_t> would not promise it.
struct alignas(32) WindowedBlock {
  int16_t v[512];
};

// Runs both forms on the same two half blocks and demands the same return value and the same 512
// outputs, bit for bit.
bool check_window(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                  int32_t trials) {
  int16_t prev[256], cur[256];
  alignas(32) int16_t x_c[512], x_d[512];
  for (int32_t t = 0; t < 2000 * trials; ++t) {
    fill_samples(rng, prev, 256, t % sample_kinds());
    // The quotient advances once per full cycle of prev, so the trials walk through pairs of
    // kinds. Were there 8 kinds, t = 19 would give prev kind 3 and cur kind 2.
    fill_samples(rng, cur, 256, (t / sample_kinds()) % sample_kinds());
    // Both outputs start from the same pattern, so an element that only one form leaves unwritten
    // differs unless its value happens to be 0x5555.
    std::memset(x_c, 0x55, sizeof x_c);
    std::memset(x_d, 0x55, sizeof x_d);
    const int32_t p_c = c.analysis.window(prev, cur, x_c);
    const int32_t p_d = d.analysis.window(prev, cur, x_d);
    if (p_c != p_d || std::memcmp(x_c, x_d, sizeof x_c) != 0)
      return fail("analysis.window", level,
                  "trial " + std::to_string(t) + ": peak " + std::to_string(p_d) + ", C form " +
                      std::to_string(p_c));
  }
  return true;
}

bool check_mdct(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                int32_t trials) {
  int16_t x[512], copy[512];
  int32_t out_c[256], out_d[256];
  for (int32_t shift = 0; shift <= 15; ++shift) {
    // Shift 0 gets the bulk of the work: with trials at 1 that is 4000 blocks, against 300 for
    // each of the other 15 shifts.
    for (int32_t t = 0; t < (shift == 0 ? 4000 : 300) * trials; ++t) {
      fill_samples(rng, x, 512, t % sample_kinds());
      // Both forms read the same x, so a form that wrote to it would also spoil the other's input.
      // The copy is compared before the outputs, so that such a write is reported as what it is.
      std::memcpy(copy, x, sizeof x);
      c.analysis.mdct(x, shift, out_c);
      d.analysis.mdct(x, shift, out_d);
      if (std::memcmp(x, copy, sizeof x) != 0)
        return fail("analysis.mdct", level, "the input block changed");
      if (std::memcmp(out_c, out_d, sizeof out_c) != 0)
        return fail("analysis.mdct", level,
                    "shift " + std::to_string(shift) + " trial " + std::to_string(t));
    }
  }
  return true;
}

// Fills coef with coefficients as the transform can make them (below 2^17
// in magnitude): random values, powers of two and their neighbours, zeros.
void fill_coefficients(Rng &rng, int32_t *coef, int32_t kind) {
  for (int32_t k = 0; k < 256; ++k) {
    int32_t v = 0;
    switch (kind % 4) {
      case 0:
        // 131071 is 2^17 - 1, the largest magnitude allowed here.
        v = rng.range(-131071, 131071);
        break;
      case 1: {
        const int32_t p = 1 << rng.range(0, 16);
        // Lands on a power of two or right beside it, where the number of leading zeros changes:
        // 255 needs 8 bits, 256 needs 9.
        v = p + rng.range(-1, 1);
        if (v > 131071) v = 131071;
        if (rng.next() & 1) v = -v;
        break;
      }
      case 2:
        // Mostly zeros with a few small values between them.
        v = rng.range(0, 3) == 0 ? rng.range(-40, 40) : 0;
        break;
      default:
        // The two bounds are drawn apart, so the interval is usually lopsided: shifts of 3 and 10
        // give -7 .. 1023. A shift of 0 makes its bound 0.
        v = rng.range(-(1 << rng.range(0, 17)) + 1, (1 << rng.range(0, 17)) - 1);
        break;
    }
    coef[k] = v;
  }
}

bool check_raw_exponents(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                         int32_t trials) {
  int32_t coef[256], coef_c[256], coef_d[256];
  uint8_t exp_c[256], exp_d[256];
  for (int32_t t = 0; t < 3000 * trials; ++t) {
    fill_coefficients(rng, coef, t);
    const int32_t norm_shift = rng.range(-8, 6);
    // The entry may change the coefficients in place, so each form works on its own copy, and the
    // copies are compared afterwards along with the exponents.
    std::memcpy(coef_c, coef, sizeof coef);
    std::memcpy(coef_d, coef, sizeof coef);
    c.analysis.raw_exponents(coef_c, norm_shift, exp_c);
    d.analysis.raw_exponents(coef_d, norm_shift, exp_d);
    if (std::memcmp(exp_c, exp_d, sizeof exp_c) != 0 ||
        std::memcmp(coef_c, coef_d, sizeof coef_c) != 0)
      return fail("analysis.raw_exponents", level,
                  "trial " + std::to_string(t) + " norm_shift " + std::to_string(norm_shift));
  }
  return true;
}

// Analyses whole frames of 1 .. 6 interleaved channels, two frames in a row
// so that the history carries over. Each form runs with the steps of its own
// table, the C form with the C steps.
struct FrameAnalysis {
  // The 36 rows below are six blocks for each of six channels. The members leave no padding
  // between them, which lets check_analyse_frame compare whole objects with memcmp.
  int16_t history[6][256];
  int32_t coef[36][256];
  uint8_t raw_exp[36][256];
  int8_t norm_shift[6][6];
};

bool check_analyse_frame(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                         int32_t trials) {
  auto a = std::make_unique<FrameAnalysis>(), b = std::make_unique<FrameAnalysis>();
  std::vector<int16_t> pcm(1536 * 6);
  for (int32_t t = 0; t < 60 * trials; ++t) {
    const int32_t channels = 1 + t % 6;
    // Clearing everything gives both forms a silent history and makes the rows of absent channels
    // equal, so a stray write by one form shows up in the comparison.
    std::memset(a.get(), 0, sizeof *a);
    std::memset(b.get(), 0, sizeof *b);
    // The state is not cleared between the two frames: the second starts from the history that the
    // first left behind.
    for (int32_t frame = 0; frame < 2; ++frame) {
      // Each run of 512 interleaved values gets a kind of its own, so that
      // the channels and blocks of a frame differ.
      for (size_t i = 0; i < pcm.size(); i += 512)
        fill_samples(rng, pcm.data() + i, 512, rng.range(0, sample_kinds() - 1));
      c.analysis.analyse_frame(c.analysis, a->history, pcm.data(), channels, a->coef, a->raw_exp,
                               a->norm_shift);
      d.analysis.analyse_frame(d.analysis, b->history, pcm.data(), channels, b->coef, b->raw_exp,
                               b->norm_shift);
      if (std::memcmp(a.get(), b.get(), sizeof *a) != 0)
        return fail("analysis.analyse_frame", level,
                    "trial " + std::to_string(t) + ", " + std::to_string(channels) + " channels");
    }
  }
  return true;
}

std::function<void()> bench_analyse_frame(const ac3_dsp &d) {
  // A 5.1 frame of music-like kinds.
  auto pcm = std::make_shared<std::vector<int16_t>>(1536 * 6);
  Rng rng(7);
  // The fixed seed and kind give every form the same input to be timed on. Index 5 needs at least
  // six kinds in the table.
  adversarial::kinds()[5].fill(rng, pcm->data(), 1536 * 6);
  auto work = std::make_shared<FrameAnalysis>();
  // The closure outlives this function, so it holds the table by value and the buffers by shared
  // pointer; std::function also needs it to be copyable.
  return std::function<void()>([d, pcm, work] {
    d.analysis.analyse_frame(d.analysis, work->history, pcm->data(), 6, work->coef, work->raw_exp,
                             work->norm_shift);
  });
}

std::function<void()> bench_window(const ac3_dsp &d) {
  auto in = std::make_shared<std::vector<int16_t>>(512);
  Rng rng(7);
  adversarial::kinds()[5].fill(rng, in->data(), 512);
  auto x = std::make_shared<WindowedBlock>();
  return std::function<void()>([d, in, x] {
    // The volatile store keeps the result in use, so the call cannot be dropped as dead code.
    volatile int32_t p = d.analysis.window(in->data(), in->data() + 256, x->v);
    (void)p;
  });
}

std::function<void()> bench_mdct(const ac3_dsp &d) {
  auto in = std::make_shared<std::vector<int16_t>>(512);
  Rng rng(7);
  adversarial::kinds()[5].fill(rng, in->data(), 512);
  auto out = std::make_shared<std::vector<int32_t>>(256);
  return std::function<void()>([d, in, out] { d.analysis.mdct(in->data(), 1, out->data()); });
}

std::function<void()> bench_raw_exponents(const ac3_dsp &d) {
  auto coef = std::make_shared<std::vector<int32_t>>(256);
  Rng rng(7);
  fill_coefficients(rng, coef->data(), 0);
  auto exp = std::make_shared<std::vector<uint8_t>>(256);
  // Once the first call has cleared what it clears, the input stays the
  // same from one call to the next.
  return std::function<void()>(
      [d, coef, exp] { d.analysis.raw_exponents(coef->data(), -2, exp->data()); });
}

}  // namespace

// Ties each table entry to its check and its benchmark. The names are the same strings the checks
// pass to fail, so change both together.
void register_analysis(Registry &r) {
  r.add<&ac3_dsp::analysis, &ac3_analysis_dsp::analyse_frame>(
      "analysis.analyse_frame", check_analyse_frame, bench_analyse_frame);
  r.add<&ac3_dsp::analysis, &ac3_analysis_dsp::window>("analysis.window", check_window,
                                                       bench_window)
      .reference(ac3_window_reference)
      .variant("lanes", ac3_window_lanes);
  r.add<&ac3_dsp::analysis, &ac3_analysis_dsp::mdct>("analysis.mdct", check_mdct, bench_mdct)
      .reference(ac3_mdct_reference)
      .variant("lanes", ac3_mdct_lanes);
  r.add<&ac3_dsp::analysis, &ac3_analysis_dsp::raw_exponents>(
       "analysis.raw_exponents", check_raw_exponents, bench_raw_exponents)
      .reference(ac3_raw_exponents_reference)
      .variant("lanes_float", ac3_raw_exponents_lanes_float)
      .variant("lanes_clz", ac3_raw_exponents_lanes_clz);
}

}  // namespace checkasm
