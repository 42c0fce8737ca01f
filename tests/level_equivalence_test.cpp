// SPDX-License-Identifier: BSD-2-Clause
// Every CPU level against the C forms, stage by stage and for whole frames:
// the same integers and the same bytes on random and adversarial material,
// for every channel count and the three sample-rate families, frame after
// frame so that the overlap history and the search's starting offset carry
// over. (tests/checkasm checks each DSP function on its own.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "adversarial.h"
#include "analysis/analysis.h"
#include "api/handle.h"
#include "cpu_levels.h"
#include "encoder/encoder.h"
#include "exponents/exponents.h"

namespace {

using adversarial::Kind;
using adversarial::kinds;
using adversarial::Rng;

// The levels above C; empty on a CPU or build with C forms only.
std::vector<cpu_levels::Level> simd_levels() {
  std::vector<cpu_levels::Level> v = cpu_levels::all();
  v.erase(v.begin());
  return v;
}

struct FrameResult {
  int32_t coef[36][256];
  uint8_t raw_exp[36][256];
  int8_t norm_shift[6][6];
};

// Several frames in a row through the analysis of a level and of the C forms
// from the same history: coefficients, raw exponents, norm shifts and the
// history left behind must agree for every channel count and kind of
// material.
TEST(LevelEquivalence, Analysis) {
  const ac3_dsp c_forms = cpu_levels::dsp(0);
  Rng rng(2);
  for (const cpu_levels::Level &level : simd_levels()) {
    const ac3_dsp dsp = cpu_levels::dsp(level.flags);
    for (int32_t channels = 1; channels <= 6; ++channels) {
      int16_t history[6][256] = {}, c_history[6][256] = {};
      std::vector<int16_t> pcm(size_t(1536) * channels);
      for (const Kind &kind : kinds()) {
        for (int32_t frame = 0; frame < 6; ++frame) {
          // Each channel its own kind of block run, so that the channels of a
          // frame differ.
          for (size_t i = 0; i < pcm.size(); i += 512) kind.fill(rng, pcm.data() + i, 512);
          auto a = std::make_unique<FrameResult>();
          auto b = std::make_unique<FrameResult>();
          std::memset(a.get(), 0x55, sizeof *a);
          std::memset(b.get(), 0x55, sizeof *b);
          ac3_analyse_frame(dsp.analysis, history, pcm.data(), channels, a->coef, a->raw_exp,
                            a->norm_shift);
          ac3_analyse_frame(c_forms.analysis, c_history, pcm.data(), channels, b->coef, b->raw_exp,
                            b->norm_shift);
          for (int32_t blk = 0; blk < 6; ++blk) {
            for (int32_t ch = 0; ch < channels; ++ch) {
              const int32_t row = blk * 6 + ch;
              SCOPED_TRACE(level.name + " " + kind.name + " channels " + std::to_string(channels) +
                           " frame " + std::to_string(frame) + " block " + std::to_string(blk) +
                           " channel " + std::to_string(ch));
              ASSERT_EQ(a->norm_shift[blk][ch], b->norm_shift[blk][ch]);
              ASSERT_EQ(0, std::memcmp(a->coef[row], b->coef[row], sizeof a->coef[row]));
              ASSERT_EQ(0, std::memcmp(a->raw_exp[row], b->raw_exp[row], 256));
            }
          }
          ASSERT_EQ(0, std::memcmp(history, c_history, sizeof history));
        }
      }
    }
  }
}

// The exponent stage on raw exponent rows of every shape: random, smooth
// with small steps (runs reused across blocks), steep ramps that the
// differential limits must cut, constant rows at the extremes, and rows that
// differ only beyond endmant. Strategies, coded rows (whole rows, to see
// that nothing outside the groups is written), merged raw rows and bits
// must agree.
TEST(LevelEquivalence, ExponentStage) {
  const ac3_dsp c_forms = cpu_levels::dsp(0);
  auto a = std::make_unique<adversarial::ExponentRows>();
  auto b = std::make_unique<adversarial::ExponentRows>();
  for (const cpu_levels::Level &level : simd_levels()) {
    const ac3_dsp dsp = cpu_levels::dsp(level.flags);
    Rng rng(6);
    for (int32_t trial = 0; trial < 3000; ++trial) {
      // Every shape meets every kind of end, which follows trial % 7.
      const int32_t shape = (trial / 7) % adversarial::kExponentShapes;
      // Any end up to 244, where the D45 groups still end inside the row.
      const int32_t endmant = trial % 7 == 0 ? 7 : trial % 11 == 0 ? rng.range(1, 244) : 223;
      const int lfe = endmant == 7 && (trial & 1);
      adversarial::fill_exponent_rows(rng, *a, 0, shape, endmant);
      std::memcpy(b->raw, a->raw, sizeof a->raw);
      std::memset(a->coded, 0xEE, sizeof a->coded);
      std::memset(b->coded, 0xEE, sizeof b->coded);
      std::memset(a->expstr, 0xEE, sizeof a->expstr);
      std::memset(b->expstr, 0xEE, sizeof b->expstr);
      const int32_t bits_a =
          ac3_exponent_stage(dsp.exponents, a->expstr, a->raw, a->coded, 0, lfe, endmant);
      const int32_t bits_b =
          ac3_exponent_stage(c_forms.exponents, b->expstr, b->raw, b->coded, 0, lfe, endmant);
      SCOPED_TRACE(level.name + " trial " + std::to_string(trial) + " shape " +
                   std::to_string(shape) + " endmant " + std::to_string(endmant));
      ASSERT_EQ(bits_a, bits_b);
      ASSERT_EQ(0, std::memcmp(a->expstr, b->expstr, sizeof a->expstr));
      ASSERT_EQ(0, std::memcmp(a->coded, b->coded, sizeof a->coded));
      ASSERT_EQ(0, std::memcmp(a->raw, b->raw, sizeof a->raw));
    }
  }
}

// An encoder whose DSP table is that of a level.
struct Encoder {
  ac3_krn_handle *h;
  Encoder(uint32_t flags, int32_t rate, int32_t kbps, int32_t channels) {
    cpu_levels::ScopedMask mask(flags);
    h = ac3_Krn_init_encoder(rate, kbps, channels);
  }
  ~Encoder() { ac3_Krn_stop_encoder(&h); }
  Encoder(const Encoder &) = delete;
  Encoder &operator=(const Encoder &) = delete;
};

// Whole frames: an encoder of each level against the encoder of C forms on
// streams of every kind of material, frame after frame.
TEST(LevelEquivalence, WholeFrames) {
  struct Case {
    int32_t rate, kbps;
  };
  const Case cases[] = {{48000, 448}, {48000, 96}, {44100, 192},
                        {32000, 640}, {24000, 64}, {11025, 16}};
  for (const cpu_levels::Level &level : simd_levels()) {
    Rng rng(4);
    for (const Case &c : cases) {
      for (int32_t channels = 1; channels <= 6; ++channels) {
        Encoder fast(level.flags, c.rate, c.kbps, channels), ref(0, c.rate, c.kbps, channels);
        ASSERT_NE(fast.h, nullptr);
        ASSERT_NE(ref.h, nullptr);
        std::vector<int16_t> pcm(size_t(1536) * channels);
        uint8_t a[AC3_KRN_MAX_FRAME_BYTES], b[AC3_KRN_MAX_FRAME_BYTES];
        for (const Kind &kind : kinds()) {
          for (int32_t frame = 0; frame < 2; ++frame) {
            for (size_t i = 0; i < pcm.size(); i += 512) kind.fill(rng, pcm.data() + i, 512);
            std::memset(a, 0, sizeof a);
            std::memset(b, 0, sizeof b);
            const int32_t na = ac3_Krn_encode_frame(fast.h, a, sizeof a, pcm.data());
            const int32_t nb = ac3_Krn_encode_frame(ref.h, b, sizeof b, pcm.data());
            SCOPED_TRACE(level.name + " " + kind.name + " " + std::to_string(c.rate) + " Hz " +
                         std::to_string(c.kbps) + " kbit/s, " + std::to_string(channels) +
                         " channels, frame " + std::to_string(frame));
            ASSERT_EQ(na, nb);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a));
          }
        }
      }
    }
  }
}

}  // namespace
