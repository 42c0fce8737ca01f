// SPDX-License-Identifier: BSD-2-Clause
// Checks the mantissa entries: the quantiser of one block and the appending
// of its codes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitstream/bit_writer.h"
#include "bitstream/mantissa.h"
#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

struct MantissaInput {
  int32_t coef[6][256];
  uint8_t exp[6][256];
  uint8_t bap[6][256];
  int8_t norm_shift[6];
  int32_t endmant[6];
  int32_t channels;
  ac3_mantissa_block block() const { return {coef, exp, bap, norm_shift, channels, endmant}; }
};

// Fills a block that keeps the quantiser's invariants. A coefficient is at
// most eight times full scale for its exponent (|coef| 2^shift below 2^27),
// which covers the saturating cases as far as the quantiser's 32-bit
// products reach; the analysis makes at most four times. It is zero where
// the shift would pass 23 and stays within the transform's 17-bit range. The
// bap values follow one of several mixes.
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
    c.mantissa.quantise_block(m->block(), width_c, value_c);
    d.mantissa.quantise_block(m->block(), width_d, value_d);
    for (int32_t ch = 0; ch < m->channels; ++ch)
      for (int32_t k = 0; k < ac3_mantissa_row_span(m->endmant[ch]); ++k) {
        const int32_t p = ch * 256 + k;
        if (width_c[p] != width_d[p] || value_c[p] != value_d[p])
          return fail("mantissa.quantise_block", level,
                      "trial " + std::to_string(t) + " channel " + std::to_string(ch) + " bin " +
                          std::to_string(k) + " bap " + std::to_string(m->bap[ch][k]));
      }
  }
  return true;
}

// Fills codes as the quantiser leaves them: widths 0 .. 16 in mixes from
// sparse to all 16 bits (the widest groups of four reach 64 bits), values
// below 2^width and full-width values, and width and value 0 from endmant to
// the row span.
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

// Expects the same bytes and the same writer state after a random lead of
// fields, which leaves 0 .. 31 bits pending (and the leftovers of earlier
// fields above them in the accumulator).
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
    c.mantissa.append_mantissas(&wc, in->width, in->value, in->channels, in->endmant);
    d.mantissa.append_mantissas(&wd, in->width, in->value, in->channels, in->endmant);
    const bool same_state =
        wc.write_pos - wc.buf_start == wd.write_pos - wd.buf_start &&
        wc.bits_left == wd.bits_left &&
        (wc.bits_left == 32 || ((wc.acc ^ wd.acc) & ((1u << (32 - wc.bits_left)) - 1u)) == 0);
    if (!same_state || out_c != out_d)
      return fail("mantissa.append_mantissas", level,
                  "trial " + std::to_string(t) + (same_state ? ": bytes" : ": writer state"));
  }
  return true;
}

std::function<void()> bench_quantise_block(const ac3_dsp &d) {
  auto m = std::make_shared<MantissaInput>();
  Rng rng(7);
  fill_mantissas(rng, *m, 1);
  m->channels = 2;
  m->endmant[0] = m->endmant[1] = 223;
  auto width = std::make_shared<std::vector<uint8_t>>(6 * 256);
  auto value = std::make_shared<std::vector<uint16_t>>(6 * 256);
  return std::function<void()>([d, m, width, value] {
    d.mantissa.quantise_block(m->block(), width->data(), value->data());
  });
}

std::function<void()> bench_append_mantissas(const ac3_dsp &d) {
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
    d.mantissa.append_mantissas(&w, in->width, in->value, in->channels, in->endmant);
  });
}

}  // namespace

void register_mantissa(Registry &r) {
  r.add<&ac3_dsp::mantissa, &ac3_mantissa_dsp::quantise_block>("mantissa.quantise_block",
                                                               check_quantise, bench_quantise_block)
      .reference(ac3_quantise_block_reference)
      .variant("lanes", ac3_quantise_block_lanes);
  r.add<&ac3_dsp::mantissa, &ac3_mantissa_dsp::append_mantissas>(
       "mantissa.append_mantissas", check_append, bench_append_mantissas)
      .reference(ac3_append_mantissas_reference);
}

}  // namespace checkasm
