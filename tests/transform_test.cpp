// SPDX-License-Identifier: BSD-2-Clause
// The fixed-point transform: the Q15 conversion, the five constant tables,
// known blocks whose coefficients are fixed bit for bit, and the distance of
// the transform from the exact A/52 long-block MDCT.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "analysis/mdct.h"
#include "analysis/mdct_twiddles.h"
#include "analysis/q15.h"
#include "cpu_levels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class TransformTest : public ::testing::Test {};

TEST(Q15Test, TruncatesTowardZeroAndClamps) {
  struct Case {
    float value;
    int32_t expected;
  };
  const Case cases[] = {
      {1.0f, 32767},
      {-1.0f, -32767},
      {0.5f, 16384},
      {-0.5f, -16384},
      {0.0f, 0},
      {-1e-9f, 0},
      {1e-9f, 0},
      {0.99999f, 32767},
      {-0.99999f, -32767},
      {1.5f, 32767},
      {-1.5f, -32767},
      // 0.3 * 32768 = 9830.4 and -9830.4: toward zero, not floor.
      {0.3f, 9830},
      {-0.3f, -9830},
  };
  for (const Case &c : cases) EXPECT_EQ(ac3_q15(c.value), c.expected) << "value " << c.value;
}

TEST_F(TransformTest, TableCheckValues) {
  struct Case {
    const char *table;
    const int16_t *data;
    int index;
    int16_t expected;
  };
  const Case cases[] = {
      {"fft_cos", ac3_fft_cos, 0, 32767},        {"fft_cos", ac3_fft_cos, 1, 32728},
      {"fft_cos", ac3_fft_cos, 2, 32610},        {"fft_cos", ac3_fft_cos, 16, 23170},
      {"fft_cos", ac3_fft_cos, 31, 1607},        {"fft_cos", ac3_fft_cos, 32, 0},
      {"fft_cos", ac3_fft_cos, 33, -1607},       {"fft_cos", ac3_fft_cos, 48, -23170},
      {"fft_cos", ac3_fft_cos, 63, -32728},      {"fft_sin", ac3_fft_sin, 0, 0},
      {"fft_sin", ac3_fft_sin, 1, 1607},         {"fft_sin", ac3_fft_sin, 16, 23170},
      {"fft_sin", ac3_fft_sin, 31, 32728},       {"fft_sin", ac3_fft_sin, 32, 32767},
      {"fft_sin", ac3_fft_sin, 33, 32728},       {"fft_sin", ac3_fft_sin, 63, 1607},
      {"fft_bitrev", ac3_fft_bitrev, 0, 0},      {"fft_bitrev", ac3_fft_bitrev, 1, 64},
      {"fft_bitrev", ac3_fft_bitrev, 2, 32},     {"fft_bitrev", ac3_fft_bitrev, 3, 96},
      {"fft_bitrev", ac3_fft_bitrev, 5, 80},     {"fft_bitrev", ac3_fft_bitrev, 64, 1},
      {"fft_bitrev", ac3_fft_bitrev, 100, 19},   {"fft_bitrev", ac3_fft_bitrev, 127, 127},
      {"mdct_tw_a", ac3_mdct_tw_a, 0, -50},      {"mdct_tw_a", ac3_mdct_tw_a, 1, -452},
      {"mdct_tw_a", ac3_mdct_tw_a, 2, -854},     {"mdct_tw_a", ac3_mdct_tw_a, 63, -22920},
      {"mdct_tw_a", ac3_mdct_tw_a, 64, -23205},  {"mdct_tw_a", ac3_mdct_tw_a, 126, -32759},
      {"mdct_tw_a", ac3_mdct_tw_a, 127, -32766}, {"mdct_tw_b", ac3_mdct_tw_b, 0, -32767},
      {"mdct_tw_b", ac3_mdct_tw_b, 1, -32764},   {"mdct_tw_b", ac3_mdct_tw_b, 2, -32756},
      {"mdct_tw_b", ac3_mdct_tw_b, 63, -23417},  {"mdct_tw_b", ac3_mdct_tw_b, 64, -23134},
      {"mdct_tw_b", ac3_mdct_tw_b, 126, -753},   {"mdct_tw_b", ac3_mdct_tw_b, 127, -351},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.data[c.index], c.expected) << c.table << "[" << c.index << "]";
}

// The single-precision roundings of the builds do not move any entry away
// from the value computed wholly in double precision; a build that rounded
// to nearest would differ in about half the entries.
TEST_F(TransformTest, TablesEqualDoublePrecisionTruncation) {
  auto q15 = [](double v) {
    const double t = std::trunc(v * 32768.0);
    return static_cast<int32_t>(t > 32767 ? 32767 : t < -32767 ? -32767 : t);
  };
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(ac3_fft_cos[k], q15(std::cos(2 * kPi * k / 128))) << "fft_cos[" << k << "]";
    EXPECT_EQ(ac3_fft_sin[k], q15(std::sin(2 * kPi * k / 128))) << "fft_sin[" << k << "]";
  }
  for (int i = 0; i < 128; ++i) {
    const double alpha = 2 * kPi * (i + 0.125) / 512;
    EXPECT_EQ(ac3_mdct_tw_a[i], q15(-std::sin(alpha))) << "mdct_tw_a[" << i << "]";
    EXPECT_EQ(ac3_mdct_tw_b[i], q15(-std::cos(alpha))) << "mdct_tw_b[" << i << "]";
    int reversed = 0;
    for (int t = 0; t < 7; ++t) reversed |= ((i >> t) & 1) << (6 - t);
    EXPECT_EQ(ac3_fft_bitrev[i], reversed) << "fft_bitrev[" << i << "]";
  }
}

// The committed tables are exactly what the generator prints.
TEST(TransformTables, GeneratorReproducesCommittedTables) {
  std::FILE *pipe = popen(AC3KRN_TWIDDLE_GEN, "r");
  ASSERT_NE(pipe, nullptr);
  std::string generated;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) generated.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0);
  std::ifstream f(AC3KRN_TWIDDLE_TABLE, std::ios::binary);
  ASSERT_TRUE(f) << AC3KRN_TWIDDLE_TABLE;
  const std::string committed((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(generated, committed);
}

using Block = std::array<int16_t, 512>;

// Blocks whose coefficients are known exactly. Each expectation is a run of
// coefficients starting at `first`.
struct KnownBlock {
  std::string name;
  Block input;
  struct Run {
    int first;
    std::vector<int32_t> values;
  };
  std::vector<Run> runs;
};

std::vector<KnownBlock> known_blocks() {
  std::vector<KnownBlock> out;
  {
    KnownBlock k{"all_zero", {}, {{0, std::vector<int32_t>(256, 0)}}};
    out.push_back(k);
  }
  {
    // Floor shifts leave small values from a constant block.
    KnownBlock k{"all_minus_one", {}, {{0, {0, -1, 6, 0, 0, -1, 5, 0, 0, -1, 4, 0}}}};
    k.input.fill(-1);
    out.push_back(k);
  }
  {
    KnownBlock k{
        "impulse_16384",
        {},
        {{0, {-45, 46, 45, -47, -44, 47, 44, -48}}, {248, {43, 46, -44, -48, 44, 45, -45, -47}}}};
    k.input[0] = 16384;
    out.push_back(k);
  }
  {
    // The basis function of bin 10 at amplitude 16000 comes out as -15996 in
    // bin 10 and almost nothing next to it.
    KnownBlock k{"cosine_bin_10", {}, {{8, {1, 0, -15996, 0, 0}}}};
    for (int n = 0; n < 512; ++n)
      k.input[n] =
          static_cast<int16_t>(std::trunc(16000 * std::cos(2 * kPi * (n + 128.5) * 10.5 / 512)));
    out.push_back(k);
  }
  {
    // The folded value at k = 64 exceeds 16 bits in the pre-rotation and
    // wraps; saturation would give -255, 255, 255, -255.
    KnownBlock k{"wraps_in_pre_rotation", {}, {{0, {149, -149, -149, 149}}}};
    k.input[0] = 32767;
    k.input[255] = k.input[256] = k.input[511] = -32767;
    out.push_back(k);
  }
  return out;
}

// The step-by-step transform, the transform in 16-bit lanes, and the
// analysis's transform step of every CPU level at shift 0.
struct Transform {
  std::string name;
  std::function<void(const int16_t *, int32_t *)> run;
};
std::vector<Transform> transforms() {
  std::vector<Transform> t{
      {"ac3_mdct_forward", ac3_mdct_forward},
      {"ac3_mdct_lanes", [](const int16_t *x, int32_t *out) { ac3_mdct_lanes(x, 0, out); }}};
  for (const cpu_levels::Level &level : cpu_levels::all()) {
    const ac3_dsp d = cpu_levels::dsp(level.flags);
    t.push_back({"mdct_" + level.name,
                 [m = d.analysis.mdct](const int16_t *x, int32_t *out) { m(x, 0, out); }});
  }
  return t;
}

TEST_F(TransformTest, KnownBlocks) {
  for (const Transform &t : transforms())
    for (const KnownBlock &k : known_blocks()) {
      SCOPED_TRACE(t.name + " " + k.name);
      const Block input = k.input;
      std::array<int32_t, 256> out;
      out.fill(0x5a5a5a5a);
      t.run(input.data(), out.data());
      EXPECT_EQ(input, k.input) << "the input block was modified";
      for (const auto &run : k.runs) {
        const std::vector<int32_t> got(
            out.begin() + run.first,
            out.begin() + run.first + static_cast<long>(run.values.size()));
        EXPECT_EQ(got, run.values) << "coefficients from " << run.first;
      }
    }
}

// out[k] = -(1/256) sum x[n] cos(2 pi (n + 128.5)(k + 0.5) / 512), in double
// precision.
std::array<double, 256> exact_mdct(const Block &x) {
  static const std::vector<double> basis = [] {
    std::vector<double> b(256 * 512);
    for (int k = 0; k < 256; ++k)
      for (int n = 0; n < 512; ++n)
        b[k * 512 + n] = std::cos(2 * kPi * (n + 128.5) * (k + 0.5) / 512);
    return b;
  }();
  std::array<double, 256> out{};
  for (int k = 0; k < 256; ++k) {
    double sum = 0;
    for (int n = 0; n < 512; ++n) sum += x[n] * basis[k * 512 + n];
    out[k] = -sum / 256;
  }
  return out;
}

// The truncated Q15 rotations and the floor shift of every FFT pass leave the
// fixed-point result a few units from the exact value, at every level: over
// 10000 random blocks of these levels the largest deviation measured was 4.44
// units and the RMS deviation 0.96 (0.69 for +-1 blocks). The bounds leave a
// margin over that; a wrong twiddle, pass or reordering is off by far more,
// and a rounding change or a bias of one unit per pass moves the RMS.
constexpr double kMaxError = 6.0;
constexpr double kMaxRmsError = 1.2;

TEST_F(TransformTest, CloseToExactMdct) {
  for (const Transform &t : transforms()) {
    SCOPED_TRACE(t.name);
    std::mt19937 rng(20240607);
    struct Level {
      int amplitude;  // samples uniform in [-amplitude, amplitude]
      int blocks;
    };
    // At 23169 every folded pair (u, v) stays below 32767 in magnitude, so
    // even the loudest blocks here cannot wrap in the pre-rotation.
    const Level levels[] = {{1, 50}, {100, 50}, {4000, 100}, {16384, 150}, {23169, 30}};
    double worst = 0, sum_sq = 0;
    int count = 0;
    for (const Level &level : levels) {
      std::uniform_int_distribution<int> sample(-level.amplitude, level.amplitude);
      for (int i = 0; i < level.blocks; ++i) {
        Block x;
        for (int16_t &v : x) v = static_cast<int16_t>(sample(rng));
        std::array<int32_t, 256> out;
        t.run(x.data(), out.data());
        const std::array<double, 256> exact = exact_mdct(x);
        for (int k = 0; k < 256; ++k) {
          const double err = std::fabs(out[k] - exact[k]);
          worst = std::max(worst, err);
          sum_sq += err * err;
          ++count;
          ASSERT_LE(err, kMaxError) << "amplitude " << level.amplitude << " block " << i << " bin "
                                    << k << ": " << out[k] << " vs " << exact[k];
        }
      }
    }
    const double rms = std::sqrt(sum_sq / count);
    EXPECT_LE(rms, kMaxRmsError);
    RecordProperty(t.name + "_worst_error", std::to_string(worst));
    RecordProperty(t.name + "_rms_error", std::to_string(rms));
  }
}

}  // namespace
