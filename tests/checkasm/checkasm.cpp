// SPDX-License-Identifier: BSD-2-Clause
// checkasm: every function of the DSP table, at every CPU level this CPU
// and build have, against its C form on adversarial inputs (full scale,
// shifts that overflow 16 bits, every row shape, the ends of every range).
// With --bench it also prints the time of each form. Then the C forms
// that are not written step by step against the step-by-step forms they
// replace (check_c_forms).
//
//   checkasm [--bench] [--seed N] [--trials N]
//
// Exit status 0 when every form matches its C form (and every C form its
// step-by-step form), 1 otherwise. A form that
// a level does not override (the same pointer as the level below) is not
// checked again.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adversarial.h"
#include "analysis/analysis.h"
#include "analysis/mdct.h"
#include "bitalloc/bit_alloc.h"
#include "bitstream/crc.h"
#include "bitstream/mantissa.h"
#include "cpu_levels.h"
#include "dsp/dsp.h"
#include "exponents/exponents.h"

namespace {

using adversarial::ExponentRows;
using adversarial::fill_exponent_rows;
using adversarial::kExponentShapes;
using adversarial::Rng;

struct Options {
  bool bench = false;
  uint64_t seed = 1;
  int32_t trials = 1;  // a factor on the number of inputs of every check
};

int g_failures = 0;

// Reports a mismatch once per check; returns false so that the check stops.
bool fail(const std::string &what, const std::string &level, const std::string &detail) {
  std::printf("FAIL  %-24s %-5s %s\n", what.c_str(), level.c_str(), detail.c_str());
  ++g_failures;
  return false;
}

// The time of one call of f, in ns: the best of several runs of a batch.
double time_ns(const std::function<void()> &f) {
  using clock = std::chrono::steady_clock;
  int32_t batch = 1;
  for (;;) {  // a batch of at least 2 ms
    const auto t0 = clock::now();
    for (int32_t i = 0; i < batch; ++i) f();
    if (clock::now() - t0 > std::chrono::milliseconds(2) || batch >= (1 << 24)) break;
    batch *= 2;
  }
  double best = 1e30;
  for (int run = 0; run < 7; ++run) {
    const auto t0 = clock::now();
    for (int32_t i = 0; i < batch; ++i) f();
    const std::chrono::duration<double, std::nano> d = clock::now() - t0;
    best = std::min(best, d.count() / batch);
  }
  return best;
}

// One DSP function: how to get it out of a table, how to check a form
// against the C form, and how to time a form.
struct Function {
  std::string name;
  std::function<const void *(const ac3_dsp &)> pointer;
  std::function<bool(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                     int32_t trials)>
      check;
  std::function<std::function<void()>(const ac3_dsp &d)> bench;
};

// 16-bit material of every kind, silence and full-scale runs included.
void fill_samples(Rng &rng, int16_t *x, int32_t n, int32_t kind) {
  const auto &kinds = adversarial::kinds();
  if (kind == static_cast<int32_t>(kinds.size())) {
    std::fill(x, x + n, int16_t{0});
    return;
  }
  kinds[static_cast<size_t>(kind) % kinds.size()].fill(rng, x, n);
}
int32_t sample_kinds() { return static_cast<int32_t>(adversarial::kinds().size()) + 1; }

// ------------------------------------------------------------------ analysis

struct alignas(32) WindowedBlock {
  int16_t v[512];
};

bool check_window(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                  int32_t trials) {
  int16_t prev[256], cur[256];
  alignas(32) int16_t x_c[512], x_d[512];
  for (int32_t t = 0; t < 2000 * trials; ++t) {
    fill_samples(rng, prev, 256, t % sample_kinds());
    fill_samples(rng, cur, 256, (t / sample_kinds()) % sample_kinds());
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
    for (int32_t t = 0; t < (shift == 0 ? 4000 : 300) * trials; ++t) {
      fill_samples(rng, x, 512, t % sample_kinds());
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

// Coefficients as the transform can make them (below 2^17 in magnitude):
// random, powers of two and their neighbours, zeros.
void fill_coefficients(Rng &rng, int32_t *coef, int32_t kind) {
  for (int32_t k = 0; k < 256; ++k) {
    int32_t v = 0;
    switch (kind % 4) {
      case 0:
        v = rng.range(-131071, 131071);
        break;
      case 1: {
        const int32_t p = 1 << rng.range(0, 16);
        v = p + rng.range(-1, 1);
        if (v > 131071) v = 131071;
        if (rng.next() & 1) v = -v;
        break;
      }
      case 2:
        v = rng.range(0, 3) == 0 ? rng.range(-40, 40) : 0;
        break;
      default:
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

// ------------------------------------------------------------ frame analysis

// The analysis of whole frames of 1 .. 6 interleaved channels, two frames in
// a row so that the history carries; each form with the analysis steps of
// its own table, against the C form with the C steps.
struct FrameAnalysis {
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
    std::memset(a.get(), 0, sizeof *a);
    std::memset(b.get(), 0, sizeof *b);
    for (int32_t frame = 0; frame < 2; ++frame) {
      // Each run of 512 interleaved values a kind of its own, so that the
      // channels and blocks of a frame differ.
      for (size_t i = 0; i < pcm.size(); i += 512)
        fill_samples(rng, pcm.data() + i, 512, rng.range(0, sample_kinds() - 1));
      c.analyse_frame(c.analysis, a->history, pcm.data(), channels, a->coef, a->raw_exp,
                      a->norm_shift);
      d.analyse_frame(d.analysis, b->history, pcm.data(), channels, b->coef, b->raw_exp,
                      b->norm_shift);
      if (std::memcmp(a.get(), b.get(), sizeof *a) != 0)
        return fail("analyse_frame", level,
                    "trial " + std::to_string(t) + ", " + std::to_string(channels) + " channels");
    }
  }
  return true;
}

// ----------------------------------------------------------------- exponents

bool check_exponent_stage(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                          int32_t trials) {
  auto a = std::make_unique<ExponentRows>(), b = std::make_unique<ExponentRows>();
  for (int32_t t = 0; t < 3000 * trials; ++t) {
    // Every end up to 244, where the D45 groups still end inside the row.
    const int32_t endmant = t % 7 == 0 ? 7 : t % 3 == 0 ? rng.range(1, 244) : 223;
    const int lfe = endmant == 7 && (t & 1);
    const int32_t ch = rng.range(0, 5);
    // Every shape meets every kind of end, which follows t % 7.
    fill_exponent_rows(rng, *a, ch, (t / 7) % kExponentShapes, endmant);
    std::memcpy(b.get(), a.get(), sizeof *a);
    const int32_t bits_c = c.exponents.stage(a->expstr, a->raw, a->coded, ch, lfe, endmant);
    const int32_t bits_d = d.exponents.stage(b->expstr, b->raw, b->coded, ch, lfe, endmant);
    if (bits_c != bits_d || std::memcmp(a.get(), b.get(), sizeof *a) != 0)
      return fail("exponents.stage", level,
                  "trial " + std::to_string(t) + " endmant " + std::to_string(endmant) +
                      (lfe ? " lfe" : ""));
  }
  return true;
}

// ------------------------------------------------------------------ bitalloc

// A row's levels as the search fills them, and beyond: bases of every floor
// (up to 160) and 0, levels 0 .. 255, every class, zero bases from the end on.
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

// The pointers (Bap) or the price of rows at random offsets.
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

// ------------------------------------------------------------------ mantissa

struct MantissaInput {
  int32_t coef[6][256];
  uint8_t exp[6][256];
  uint8_t bap[6][256];
  int8_t norm_shift[6];
  int32_t endmant[6];
  int32_t channels;
  ac3_mantissa_block block() const { return {coef, exp, bap, norm_shift, channels, endmant}; }
};

// A block that keeps the quantiser's invariants: a coefficient at most eight
// times full scale for its exponent (|coef| 2^shift below 2^27, the
// saturating cases as far as the quantiser's 32-bit products reach; the
// analysis makes at most four times), zero where the shift would pass 23,
// within the transform's 17-bit range; bap values of one of several mixes.
void fill_mantissas(Rng &rng, MantissaInput &m, int32_t mix) {
  const int32_t one_class = rng.range(0, 15);
  m.channels = rng.range(1, 6);
  for (int32_t ch = 0; ch < 6; ++ch) {
    m.endmant[ch] = mix % 3 == 0 ? rng.range(1, 253) : ch == 5 ? 7 : 223;
    m.norm_shift[ch] = static_cast<int8_t>(rng.range(-8, 6));
    for (int32_t k = 0; k < 256; ++k) {
      const int32_t e = rng.range(0, 24);
      m.exp[ch][k] = static_cast<uint8_t>(e);
      const int32_t shift = e - m.norm_shift[ch] + 1;
      int32_t v = 0;
      if (shift <= 23) {
        const int32_t bits = std::min(27 - shift, 17);
        v = bits <= 0 ? 0 : static_cast<int32_t>(rng.next() % (uint64_t(1) << bits));
        if (rng.next() & 1) v = -v;
      }
      m.coef[ch][k] = v;
      int32_t b = 0;
      switch (mix % 4) {
        case 0:
          b = rng.range(0, 15);
          break;
        case 1:
          b = std::min(rng.range(0, 7), rng.range(0, 7));
          break;
        case 2:
          b = one_class;
          break;
        default:
          b = rng.range(0, 9) == 0 ? rng.range(1, 15) : 0;
          break;
      }
      m.bap[ch][k] = static_cast<uint8_t>(b);
    }
  }
}

bool check_quantise(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                    int32_t trials) {
  auto m = std::make_unique<MantissaInput>();
  static uint8_t width_c[6 * 256], width_d[6 * 256];
  static uint16_t value_c[6 * 256], value_d[6 * 256];
  for (int32_t t = 0; t < 1500 * trials; ++t) {
    fill_mantissas(rng, *m, t);
    std::memset(width_c, 0xEE, sizeof width_c);
    std::memset(width_d, 0xEE, sizeof width_d);
    std::memset(value_c, 0xEE, sizeof value_c);
    std::memset(value_d, 0xEE, sizeof value_d);
    c.mantissa.quantise(m->block(), width_c, value_c);
    d.mantissa.quantise(m->block(), width_d, value_d);
    for (int32_t ch = 0; ch < m->channels; ++ch)
      for (int32_t k = 0; k < ac3_mantissa_row_span(m->endmant[ch]); ++k) {
        const int32_t p = ch * 256 + k;
        if (width_c[p] != width_d[p] || value_c[p] != value_d[p])
          return fail("mantissa.quantise", level,
                      "trial " + std::to_string(t) + " channel " + std::to_string(ch) + " bin " +
                          std::to_string(k) + " bap " + std::to_string(m->bap[ch][k]));
      }
  }
  return true;
}

// ------------------------------------------------------- mantissa appending

// Codes as the quantiser leaves them: widths 0 .. 16 in mixes from sparse to
// all 16 bits (the widest groups of four reach 64 bits), values below 2^width
// and full-width values, width and value 0 from endmant to the row span.
struct AppendInput {
  alignas(32) uint8_t width[6 * 256];
  alignas(32) uint16_t value[6 * 256];
  int32_t endmant[6];
  int32_t channels;
};

void fill_codes(Rng &rng, AppendInput &in, int32_t mix) {
  in.channels = rng.range(1, 6);
  for (int32_t ch = 0; ch < 6; ++ch) {
    in.endmant[ch] = mix % 3 == 0 ? rng.range(1, 256) : ch == 5 ? 7 : 223;
    for (int32_t k = 0; k < 256; ++k) {
      int32_t w = 0;
      switch (mix % 4) {
        case 0:
          w = rng.range(0, 16);
          break;
        case 1:
          w = rng.range(0, 2) ? 0 : rng.range(1, 7);
          break;
        case 2:
          w = 16;
          break;
        default:
          w = rng.range(0, 9) == 0 ? rng.range(14, 16) : rng.range(0, 5);
          break;
      }
      if (k >= in.endmant[ch]) w = 0;
      const uint32_t all = (1u << w) - 1u;
      const uint32_t v = rng.range(0, 3) == 0 ? all : static_cast<uint32_t>(rng.next()) & all;
      in.width[ch * 256 + k] = static_cast<uint8_t>(w);
      in.value[ch * 256 + k] = static_cast<uint16_t>(v);
    }
  }
}

// The same bytes and the same writer state after a random lead of fields,
// which leaves 0 .. 31 bits pending (and the leftovers of earlier fields
// above them in the accumulator).
bool check_append(const ac3_dsp &c, const ac3_dsp &d, const std::string &level, Rng &rng,
                  int32_t trials) {
  auto in = std::make_unique<AppendInput>();
  std::vector<uint8_t> out_c(8192), out_d(8192);
  for (int32_t t = 0; t < 3000 * trials; ++t) {
    fill_codes(rng, *in, t);
    std::fill(out_c.begin(), out_c.end(), uint8_t{0xAA});
    std::fill(out_d.begin(), out_d.end(), uint8_t{0xAA});
    ac3_bit_writer wc, wd;
    ac3_bw_start(&wc, out_c.data(), static_cast<int32_t>(out_c.size()));
    ac3_bw_start(&wd, out_d.data(), static_cast<int32_t>(out_d.size()));
    for (int32_t lead = rng.range(0, 40); lead > 0; --lead) {
      const int32_t n = rng.range(1, 16);
      const uint32_t v = static_cast<uint32_t>(rng.next()) & ((1u << n) - 1u);
      ac3_bw_put(&wc, n, v);
      ac3_bw_put(&wd, n, v);
    }
    c.mantissa.append(&wc, in->width, in->value, in->channels, in->endmant);
    d.mantissa.append(&wd, in->width, in->value, in->channels, in->endmant);
    const bool same_state =
        wc.write_pos - wc.buf_start == wd.write_pos - wd.buf_start &&
        wc.bits_left == wd.bits_left &&
        (wc.bits_left == 32 || ((wc.acc ^ wd.acc) & ((1u << (32 - wc.bits_left)) - 1u)) == 0);
    if (!same_state || out_c != out_d)
      return fail("mantissa.append", level,
                  "trial " + std::to_string(t) + (same_state ? ": bytes" : ": writer state"));
  }
  return true;
}

// ---------------------------------------------------------------------- crc

// Frames' CRCs start from 0; other start values, every length from 0 and
// every alignment are covered too.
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

// ------------------------------------------------------------------- table

std::vector<Function> functions() {
  std::vector<Function> f;
  f.push_back({"analyse_frame",
               [](const ac3_dsp &d) { return reinterpret_cast<const void *>(d.analyse_frame); },
               check_analyse_frame,
               [](const ac3_dsp &d) {
                 // A 5.1 frame of music-like kinds.
                 auto pcm = std::make_shared<std::vector<int16_t>>(1536 * 6);
                 Rng rng(7);
                 adversarial::kinds()[5].fill(rng, pcm->data(), 1536 * 6);
                 auto work = std::make_shared<FrameAnalysis>();
                 return std::function<void()>([d, pcm, work] {
                   d.analyse_frame(d.analysis, work->history, pcm->data(), 6, work->coef,
                                   work->raw_exp, work->norm_shift);
                 });
               }});
  f.push_back({"analysis.window",
               [](const ac3_dsp &d) { return reinterpret_cast<const void *>(d.analysis.window); },
               check_window,
               [](const ac3_dsp &d) {
                 auto in = std::make_shared<std::vector<int16_t>>(512);
                 Rng rng(7);
                 adversarial::kinds()[5].fill(rng, in->data(), 512);
                 auto x = std::make_shared<WindowedBlock>();
                 return std::function<void()>([d, in, x] {
                   volatile int32_t p = d.analysis.window(in->data(), in->data() + 256, x->v);
                   (void)p;
                 });
               }});
  f.push_back({"analysis.mdct",
               [](const ac3_dsp &d) { return reinterpret_cast<const void *>(d.analysis.mdct); },
               check_mdct,
               [](const ac3_dsp &d) {
                 auto in = std::make_shared<std::vector<int16_t>>(512);
                 Rng rng(7);
                 adversarial::kinds()[5].fill(rng, in->data(), 512);
                 auto out = std::make_shared<std::vector<int32_t>>(256);
                 return std::function<void()>(
                     [d, in, out] { d.analysis.mdct(in->data(), 1, out->data()); });
               }});
  f.push_back(
      {"analysis.raw_exponents",
       [](const ac3_dsp &d) { return reinterpret_cast<const void *>(d.analysis.raw_exponents); },
       check_raw_exponents,
       [](const ac3_dsp &d) {
         auto coef = std::make_shared<std::vector<int32_t>>(256);
         Rng rng(7);
         fill_coefficients(rng, coef->data(), 0);
         auto exp = std::make_shared<std::vector<uint8_t>>(256);
         // Clearing keeps the input the same from one call to the next
         // once the first call has cleared what it clears.
         return std::function<void()>(
             [d, coef, exp] { d.analysis.raw_exponents(coef->data(), -2, exp->data()); });
       }});
  f.push_back({"exponents.stage",
               [](const ac3_dsp &d) { return reinterpret_cast<const void *>(d.exponents.stage); },
               check_exponent_stage,
               [](const ac3_dsp &d) {
                 auto rows = std::make_shared<ExponentRows>();
                 auto work = std::make_shared<ExponentRows>();
                 Rng rng(7);
                 fill_exponent_rows(rng, *rows, 0, 1, 223);
                 // The stage merges in place: each call starts from a copy of
                 // the rows, which is timed with it.
                 return std::function<void()>([d, rows, work] {
                   std::memcpy(work->raw, rows->raw, sizeof work->raw);
                   d.exponents.stage(work->expstr, work->raw, work->coded, 0, 0, 223);
                 });
               }});
  f.push_back(
      {"bitalloc.price_row",
       [](const ac3_dsp &d) { return reinterpret_cast<const void *>(d.bitalloc.price_row); },
       check_search_step<false>,
       [](const ac3_dsp &d) {
         auto row = std::make_shared<ac3_row_levels>();
         Rng rng(7);
         fill_row_levels(rng, *row, 223, 1);
         return std::function<void()>([d, row] {
           volatile uint64_t p = d.bitalloc.price_row(row.get(), 223, 12, 5);
           (void)p;
         });
       }});
  f.push_back({"bitalloc.bap_row",
               [](const ac3_dsp &d) { return reinterpret_cast<const void *>(d.bitalloc.bap_row); },
               check_search_step<true>,
               [](const ac3_dsp &d) {
                 auto row = std::make_shared<ac3_row_levels>();
                 Rng rng(7);
                 fill_row_levels(rng, *row, 223, 1);
                 auto bap = std::make_shared<std::vector<uint8_t>>(256);
                 return std::function<void()>(
                     [d, row, bap] { d.bitalloc.bap_row(row.get(), 223, 12, 5, bap->data()); });
               }});
  f.push_back({"mantissa.quantise",
               [](const ac3_dsp &d) { return reinterpret_cast<const void *>(d.mantissa.quantise); },
               check_quantise,
               [](const ac3_dsp &d) {
                 auto m = std::make_shared<MantissaInput>();
                 Rng rng(7);
                 fill_mantissas(rng, *m, 1);
                 m->channels = 2;
                 m->endmant[0] = m->endmant[1] = 223;
                 auto width = std::make_shared<std::vector<uint8_t>>(6 * 256);
                 auto value = std::make_shared<std::vector<uint16_t>>(6 * 256);
                 return std::function<void()>([d, m, width, value] {
                   d.mantissa.quantise(m->block(), width->data(), value->data());
                 });
               }});
  f.push_back({"mantissa.append",
               [](const ac3_dsp &d) { return reinterpret_cast<const void *>(d.mantissa.append); },
               check_append,
               [](const ac3_dsp &d) {
                 // A block of two channels with the widths of a typical frame.
                 auto in = std::make_shared<AppendInput>();
                 Rng rng(7);
                 fill_codes(rng, *in, 3);
                 in->channels = 2;
                 in->endmant[0] = in->endmant[1] = 223;
                 auto out = std::make_shared<std::vector<uint8_t>>(8192);
                 return std::function<void()>([d, in, out] {
                   ac3_bit_writer w;
                   ac3_bw_start(&w, out->data(), static_cast<int32_t>(out->size()));
                   d.mantissa.append(&w, in->width, in->value, in->channels, in->endmant);
                 });
               }});
  f.push_back({"crc.crc16",
               [](const ac3_dsp &d) { return reinterpret_cast<const void *>(d.crc.crc16); },
               check_crc,
               [](const ac3_dsp &d) {
                 // The region of crc1 of a 448 kbit/s frame at 48 kHz.
                 auto data = std::make_shared<std::vector<uint8_t>>(1116);
                 Rng rng(7);
                 for (uint8_t &b : *data) b = static_cast<uint8_t>(rng.next());
                 return std::function<void()>([d, data] {
                   volatile uint16_t r = d.crc.crc16(0, data->data(), 1116);
                   (void)r;
                 });
               }});
  return f;
}

// ------------------------------------------- C forms and step-by-step forms

// The C forms of the analysis and exponent steps are restructured for the
// compiler's vectoriser (on targets without vector registers the table
// keeps the step-by-step forms); the step-by-step forms stay as their
// reference. Each is checked against it with the checks above, as a level
// is against the C forms: the reference table is the C table with the
// step-by-step forms, and the other tables are the C table with each form
// the C table does not use on this target.
struct Variant {
  std::string function;  // the name in functions()
  std::string name;      // as reported
  ac3_dsp table;
};

std::vector<Variant> c_variants(const ac3_dsp &c_forms) {
  std::vector<Variant> v;
  ac3_dsp d = c_forms;
  d.analysis.window = ac3_window_lanes;
  v.push_back({"analysis.window", "c/lanes", d});
  d = c_forms;
  d.analysis.mdct = ac3_mdct_lanes;
  v.push_back({"analysis.mdct", "c/lanes", d});
  d = c_forms;
  d.exponents.stage = ac3_exponent_stage_lanes;
  v.push_back({"exponents.stage", "c/lanes", d});
  d = c_forms;
  d.mantissa.quantise = ac3_quantise_block_lanes;
  v.push_back({"mantissa.quantise", "c/lanes", d});
  d = c_forms;
  d.bitalloc.price_row = ac3_price_row_lanes;
  v.push_back({"bitalloc.price_row", "c/lanes", d});
  d = c_forms;
  d.bitalloc.bap_row = ac3_bap_row_lanes;
  v.push_back({"bitalloc.bap_row", "c/lanes", d});
  d = c_forms;
  d.analysis.raw_exponents = ac3_raw_exponents_via_float;
  v.push_back({"analysis.raw_exponents", "c/float", d});
  d.analysis.raw_exponents = ac3_raw_exponents_via_clz;
  v.push_back({"analysis.raw_exponents", "c/clz", d});
  return v;
}

ac3_dsp reference_table(const ac3_dsp &c_forms) {
  ac3_dsp r = c_forms;
  r.analysis.window = ac3_window_reference;
  r.analysis.mdct = ac3_mdct_reference;
  r.analysis.raw_exponents = ac3_raw_exponents_reference;
  r.exponents.stage = ac3_exponent_stage_reference;
  r.mantissa.quantise = ac3_quantise_block_reference;
  r.bitalloc.price_row = ac3_price_row_reference;
  r.bitalloc.bap_row = ac3_bap_row_reference;
  r.mantissa.append = ac3_append_mantissas_reference;
  return r;
}

// Checks (and with --bench times) the C form and its variants against the
// step-by-step form of every function that has one.
void check_c_forms(const std::vector<Function> &functions, const ac3_dsp &c_forms,
                   const Options &opt) {
  const ac3_dsp ref = reference_table(c_forms);
  const std::vector<Variant> variants = c_variants(c_forms);
  for (const Function &f : functions) {
    std::vector<std::pair<std::string, const ac3_dsp *>> forms;
    if (f.pointer(ref) != f.pointer(c_forms)) forms.push_back({"c", &c_forms});
    for (const Variant &v : variants)
      if (v.function == f.name && f.pointer(v.table) != f.pointer(c_forms))
        forms.push_back({v.name, &v.table});
    if (forms.empty()) continue;
    std::string checked;
    bool ok = true;
    for (size_t i = 0; i < forms.size(); ++i) {
      Rng rng(opt.seed * 1000003u + 101 + i);
      ok = f.check(ref, *forms[i].second, forms[i].first, rng, opt.trials) && ok;
      checked += " " + forms[i].first;
    }
    std::printf("%-4s  %-24s%s against the step-by-step form\n", ok ? "ok" : "FAIL", f.name.c_str(),
                checked.c_str());
    if (opt.bench) {
      char cell[64];
      std::snprintf(cell, sizeof cell, "  step-by-step %.1f ns", time_ns(f.bench(ref)));
      std::string line = cell;
      for (const auto &form : forms) {
        std::snprintf(cell, sizeof cell, "  %s %.1f ns", form.first.c_str(),
                      time_ns(f.bench(*form.second)));
        line += cell;
      }
      std::printf("      %-24s%s\n", "", line.c_str());
    }
  }
}

bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bench") {
      o->bench = true;
    } else if (a == "--seed" && i + 1 < argc) {
      o->seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--trials" && i + 1 < argc) {
      o->trials = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--bench] [--seed N] [--trials N]\n", argv[0]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  if (!parse(argc, argv, &opt)) return 2;
  const std::vector<cpu_levels::Level> levels = cpu_levels::all();
  std::vector<ac3_dsp> tables;
  std::string names;
  for (const cpu_levels::Level &level : levels) {
    tables.push_back(cpu_levels::dsp(level.flags));
    names += " " + level.name;
  }
  std::printf("checkasm: levels%s, seed %llu\n", names.c_str(),
              static_cast<unsigned long long>(opt.seed));
  for (const Function &f : functions()) {
    std::string checked;
    bool ok = true;
    for (size_t l = 1; l < levels.size(); ++l) {
      // A form the level does not override was checked at the level below.
      if (f.pointer(tables[l]) == f.pointer(tables[l - 1])) continue;
      Rng rng(opt.seed * 1000003u + l);
      ok = f.check(tables[0], tables[l], levels[l].name, rng, opt.trials) && ok;
      checked += " " + levels[l].name;
    }
    std::printf("%-4s  %-24s%s\n", ok ? "ok" : "FAIL", f.name.c_str(),
                checked.empty() ? " (C form only)" : checked.c_str());
    if (opt.bench) {
      std::string line;
      for (size_t l = 0; l < levels.size(); ++l) {
        if (l > 0 && f.pointer(tables[l]) == f.pointer(tables[l - 1])) continue;
        char cell[64];
        std::snprintf(cell, sizeof cell, "  %s %.1f ns", levels[l].name.c_str(),
                      time_ns(f.bench(tables[l])));
        line += cell;
      }
      std::printf("      %-24s%s\n", "", line.c_str());
    }
  }
  check_c_forms(functions(), tables[0], opt);
  if (g_failures) {
    std::printf("checkasm: %d form(s) differ from the C form\n", g_failures);
    return 1;
  }
  std::printf("checkasm: every form matches its C form\n");
  return 0;
}
