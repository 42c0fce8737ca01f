// SPDX-License-Identifier: BSD-2-Clause
// The A/52 parametric bit allocation: its tables, known allocations of
// simple spectra, the steps of the masking curve that only show in corner
// cases, and the masking curve against A/52's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bitalloc/bit_alloc.h"
#include "bitalloc/tables.h"

namespace {

// The encoder's parameters: sgaincod 1, sdcycod 2, fdcycod 1, dbpbcod 2,
// floorcod 4, with the decays shifted right by rate_shift.
ac3_ba_params encoder_params(int32_t fscod, int32_t rate_shift) {
  return {fscod, rate_shift, 1240, 19 >> rate_shift, 83 >> rate_shift, 2304, 496};
}
constexpr int32_t kFgain = 640;

// The masking curve step by step as A/52 describes it, with the lowcomp
// updates as branches: the oracle of the encoder's masking curve, which
// integrates bands side by side and selects instead of branching.
int32_t logadd(int32_t a, int32_t b) {
  if (a >= b) return a + latab[std::min((a - b) >> 1, 255)];
  return b + latab[std::min((b - a) >> 1, 255)];
}

// lowcomp update for bands 0..6 (b0 = bndpsd[k], b1 = bndpsd[k + 1]).
int32_t lowcomp_low(int32_t lowcomp, int32_t b0, int32_t b1) {
  if (b0 + 256 == b1) return 384;
  if (b0 > b1) return lowcomp - 64 > 0 ? lowcomp - 64 : 0;
  return lowcomp;
}

// lowcomp update for any band.
int32_t lowcomp_update(int32_t lowcomp, int32_t b0, int32_t b1, int32_t band) {
  if (band < 7) return lowcomp_low(lowcomp, b0, b1);
  if (band < 20) {
    if (b0 + 256 == b1) return 320;
    if (b0 > b1) return lowcomp - 64 > 0 ? lowcomp - 64 : 0;
    return lowcomp;
  }
  return lowcomp - 128 > 0 ? lowcomp - 128 : 0;
}

int32_t a52_mask(const ac3_ba_params *p, const uint8_t *exp, int32_t end, int32_t fgain, int lfe,
                 int16_t *psd, int16_t *mask) {
  int16_t bndpsd[50];
  int16_t excite[50];

  for (int32_t i = 0; i < end; ++i) psd[i] = static_cast<int16_t>((24 - exp[i]) * 128);

  // Band integration: log-add the densities of each band's bins, the band cut
  // at end.
  const int32_t bndend = masktab[end - 1] + 1;
  for (int32_t k = 0; k < bndend; ++k) {
    const int32_t lo = bndtab[k];
    const int32_t hi = std::min<int32_t>(lo + bndsz[k], end);
    int32_t v = psd[lo];
    for (int32_t i = lo + 1; i < hi; ++i) v = logadd(v, psd[i]);
    bndpsd[k] = static_cast<int16_t>(v);
  }

  // Excitation: fast and slow leaky integrators with low-frequency
  // compensation.
  int32_t lowcomp = lowcomp_low(0, bndpsd[0], bndpsd[1]);
  excite[0] = static_cast<int16_t>(bndpsd[0] - fgain - lowcomp);
  lowcomp = lowcomp_low(lowcomp, bndpsd[1], bndpsd[2]);
  excite[1] = static_cast<int16_t>(bndpsd[1] - fgain - lowcomp);

  int32_t begin = 7;
  int32_t fastleak = 0;
  int32_t slowleak = 0;
  for (int32_t k = 2; k < 7; ++k) {
    const bool last_lfe_band = lfe && k == 6;
    if (!last_lfe_band) lowcomp = lowcomp_low(lowcomp, bndpsd[k], bndpsd[k + 1]);
    fastleak = bndpsd[k] - fgain;
    slowleak = bndpsd[k] - p->sgain;
    excite[k] = static_cast<int16_t>(fastleak - lowcomp);
    if (!last_lfe_band && bndpsd[k] <= bndpsd[k + 1]) {
      begin = k + 1;
      break;
    }
  }
  const int32_t mid_end = std::min<int32_t>(bndend, 22);
  for (int32_t k = begin; k < mid_end; ++k) {
    if (!(lfe && k == 6)) lowcomp = lowcomp_update(lowcomp, bndpsd[k], bndpsd[k + 1], k);
    fastleak = std::max(fastleak - p->fdecay, bndpsd[k] - fgain);
    slowleak = std::max(slowleak - p->sdecay, bndpsd[k] - p->sgain);
    excite[k] = static_cast<int16_t>(std::max(fastleak - lowcomp, slowleak));
  }
  for (int32_t k = 22; k < bndend; ++k) {
    fastleak = std::max(fastleak - p->fdecay, bndpsd[k] - fgain);
    slowleak = std::max(slowleak - p->sdecay, bndpsd[k] - p->sgain);
    excite[k] = static_cast<int16_t>(std::max(fastleak, slowleak));
  }

  // Masking curve: raised below the knee, never below the hearing threshold.
  for (int32_t k = 0; k < bndend; ++k) {
    int32_t x = excite[k];
    if (bndpsd[k] < p->dbknee) x += (p->dbknee - bndpsd[k]) >> 2;
    mask[k] = static_cast<int16_t>(std::max<int32_t>(x, hth[k >> p->rate_shift][p->fscod]));
  }
  return bndend;
}

TEST(BandTablesTest, BndtabIsTheA52Table) {
  const int expected[50] = {0,  1,  2,  3,  4,   5,   6,   7,   8,   9,   10, 11, 12,
                            13, 14, 15, 16, 17,  18,  19,  20,  21,  22,  23, 24, 25,
                            26, 27, 28, 31, 34,  37,  40,  43,  46,  49,  55, 61, 67,
                            73, 79, 85, 97, 109, 121, 133, 157, 181, 205, 229};
  for (int k = 0; k < 50; ++k) EXPECT_EQ(bndtab[k], expected[k]) << "band " << k;
}

TEST(BandTablesTest, MasktabGivesTheBandOfEveryBin) {
  for (int k = 0; k < 50; ++k)
    for (int i = bndtab[k]; i < bndtab[k] + bndsz[k]; ++i) ASSERT_EQ(masktab[i], k) << "bin " << i;
  EXPECT_EQ(bndtab[49] + bndsz[49], 253);
  for (int i = 253; i < 256; ++i) EXPECT_EQ(masktab[i], 0) << "bin " << i;
  EXPECT_EQ(masktab[6], 6);
  EXPECT_EQ(masktab[29], 28);
  EXPECT_EQ(masktab[222], 48);
}

TEST(BitAllocTablesTest, CheckValues) {
  struct Case {
    const char *name;
    int index;
    int value;
    int expected;
  };
  const Case cases[] = {
      {"latab", 0, latab[0], 64},           {"latab", 1, latab[1], 63},
      {"latab", 12, latab[12], 52},         {"latab", 13, latab[13], 52},
      {"latab", 177, latab[177], 2},        {"latab", 178, latab[178], 1},
      {"latab", 209, latab[209], 1},        {"latab", 210, latab[210], 0},
      {"latab", 255, latab[255], 0},        {"hth[0][0]", 0, hth[0][0], 1232},
      {"hth[0][1]", 0, hth[0][1], 1264},    {"hth[0][2]", 0, hth[0][2], 1408},
      {"hth[2][0]", 2, hth[2][0], 1088},    {"hth[2][1]", 2, hth[2][1], 1120},
      {"hth[2][2]", 2, hth[2][2], 1200},    {"hth[30][0]", 30, hth[30][0], 752},
      {"hth[30][1]", 30, hth[30][1], 768},  {"hth[30][2]", 30, hth[30][2], 832},
      {"hth[48][0]", 48, hth[48][0], 2112}, {"hth[48][1]", 48, hth[48][1], 2112},
      {"hth[48][2]", 48, hth[48][2], 1104}, {"hth[49][0]", 49, hth[49][0], 2112},
      {"hth[49][1]", 49, hth[49][1], 2112}, {"hth[49][2]", 49, hth[49][2], 1248},
  };
  for (const Case &c : cases) EXPECT_EQ(c.value, c.expected) << c.name << " at " << c.index;
  // latab never rises and ends in zeros: the log-addition saturates.
  for (int i = 1; i < 256; ++i) EXPECT_LE(latab[i], latab[i - 1]) << "latab " << i;
  for (int i = 178; i < 210; ++i) EXPECT_EQ(latab[i], 1) << "latab " << i;
  for (int i = 210; i < 256; ++i) EXPECT_EQ(latab[i], 0) << "latab " << i;
}

// A run of bins with one expected bap.
struct BapRun {
  int first, last, bap;
};

struct AllocCase {
  std::string name;
  std::vector<uint8_t> exp;  // the first bins; the last value repeats to end
  int32_t end;
  int lfe;
  int32_t rate_shift;
  int32_t snroffset;
  std::vector<BapRun> expected;
};

std::vector<uint8_t> expand(const std::vector<uint8_t> &head) {
  std::vector<uint8_t> e(256, head.back());
  std::copy(head.begin(), head.end(), e.begin());
  return e;
}

class AllocationTest : public ::testing::TestWithParam<AllocCase> {};

TEST_P(AllocationTest, GivesTheKnownPointers) {
  const AllocCase &c = GetParam();
  const ac3_ba_params p = encoder_params(0, c.rate_shift);
  const std::vector<uint8_t> exp = expand(c.exp);
  uint8_t bap[256];
  std::fill(bap, bap + 256, 0xEE);
  ac3_bit_alloc_channel(&p, bap, exp.data(), c.end, c.snroffset, kFgain, c.lfe);
  int covered = 0;
  for (const BapRun &r : c.expected) {
    for (int i = r.first; i <= r.last; ++i) EXPECT_EQ(bap[i], r.bap) << "bin " << i;
    covered += r.last - r.first + 1;
  }
  EXPECT_EQ(covered, c.end);
  for (int i = c.end; i < 256; ++i) ASSERT_EQ(bap[i], 0xEE) << "written past end at " << i;
}

// snroffset 0 is csnroffst 15, fsnroffst 0; 1600 is csnroffst 40; -960 and
// 3132 are the ends of the range the search uses.
INSTANTIATE_TEST_SUITE_P(
    Spectra, AllocationTest,
    ::testing::Values(
        AllocCase{"Silent_lowest_offset", {24}, 223, 0, 0, -960, {{0, 222, 0}}},
        AllocCase{"Silent_offset_0", {24}, 223, 0, 0, 0, {{0, 222, 0}}},
        AllocCase{"Silent_highest_offset", {24}, 223, 0, 0, 3132, {{0, 222, 0}}},
        AllocCase{"FullScale_offset_0",
                  {0},
                  223,
                  0,
                  0,
                  0,
                  {{0, 27, 7}, {28, 84, 6}, {85, 132, 5}, {133, 222, 4}}},
        // Addresses above 63 take the last baptab entry.
        AllocCase{"FullScale_offset_1600", {0}, 223, 0, 0, 1600, {{0, 222, 15}}},
        AllocCase{"Exponent10",
                  {10},
                  223,
                  0,
                  0,
                  0,
                  {{0, 27, 6}, {28, 48, 5}, {49, 132, 4}, {133, 180, 3}, {181, 222, 0}}},
        // hth looked up at half the band index, and the halved decays.
        AllocCase{"Exponent10_HalfRate",
                  {10},
                  223,
                  0,
                  1,
                  0,
                  {{0, 27, 6}, {28, 48, 5}, {49, 132, 4}, {133, 180, 3}, {181, 222, 3}}},
        // psd 1792 then 2048: a step of exactly 256 sets lowcomp to 384.
        AllocCase{"LowcompRaised",
                  {10, 8, 8},
                  223,
                  0,
                  0,
                  0,
                  {{0, 0, 6},
                   {1, 1, 8},
                   {2, 19, 9},
                   {20, 20, 8},
                   {21, 21, 7},
                   {22, 48, 6},
                   {49, 132, 5},
                   {133, 180, 4},
                   {181, 222, 0}}},
        // Steps of 128: lowcomp stays 0.
        AllocCase{"LowcompStaysZero",
                  {10, 9, 8},
                  223,
                  0,
                  0,
                  0,
                  {{0, 48, 6}, {49, 132, 5}, {133, 180, 4}, {181, 222, 0}}},
        AllocCase{"Lfe", {0, 2, 4, 6, 8, 10, 12}, 7, 1, 0, 0, {{0, 3, 7}, {4, 5, 6}, {6, 6, 5}}}),
    [](const auto &info) { return info.param.name; });

// The mask of band 28 (bins 28 .. 30) when it alone has energy: bndpsd - fgain
// above the hearing threshold (784) and the knee (2304), so every change of
// bndpsd shows one for one. psd = 128 * (24 - exponent).
TEST(MaskingCurveTest, LogAdditionSteps) {
  struct Case {
    uint8_t e0, e1, e2;
    int expected_mask;
    const char *what;
  };
  const Case cases[] = {
      // 2432 and 2432: + latab[0] = 64, then 2496 against 0: + latab[255].
      {5, 5, 24, 2496 - kFgain, "equal values add latab[0]"},
      // 2432 and 2048 differ by 384: + latab[192] = 1.
      {5, 8, 24, 2433 - kFgain, "a distance of 384 adds latab[192]"},
      // 2432 and 1920 differ by 512: latab[256 -> 255] = 0.
      {5, 9, 24, 2432 - kFgain, "a distance of 512 adds nothing"},
      // The smaller value first: the order of the operands does not matter.
      {9, 5, 24, 2432 - kFgain, "the larger value second"},
      // 3072 against 0, 0: indices far past 255 read latab[255].
      {0, 24, 24, 3072 - kFgain, "full-scale bin beside silent ones"},
  };
  const ac3_ba_params p = encoder_params(0, 0);
  for (const Case &c : cases) {
    std::vector<uint8_t> exp(256, 24);
    exp[28] = c.e0;
    exp[29] = c.e1;
    exp[30] = c.e2;
    int16_t psd[256];
    int16_t mask[50];
    ac3_bit_alloc_mask(&p, exp.data(), 223, kFgain, 0, psd, mask);
    EXPECT_EQ(mask[28], c.expected_mask) << c.what;
    int16_t steps[50];
    a52_mask(&p, exp.data(), 223, kFgain, 0, psd, steps);
    EXPECT_EQ(steps[28], c.expected_mask) << c.what << " (A/52 steps)";
  }
}

// Exponent rows of the kinds the masking curve distinguishes: random,
// smooth (a random walk in steps of at most 2), with runs of 2 and 4 as D25
// and D45 give them, and spectra at the ends of the range.
std::vector<uint8_t> random_row(std::mt19937 &rng, int kind) {
  std::vector<uint8_t> e(256);
  std::uniform_int_distribution<int> any(0, 24);
  switch (kind) {
    case 0:
      for (auto &v : e) v = static_cast<uint8_t>(any(rng));
      break;
    case 1:
    case 2:
    case 3: {
      const int run = kind == 1 ? 1 : kind == 2 ? 2 : 4;
      int v = any(rng);
      for (int i = 0; i < 256; i += run) {
        v = std::clamp(v + static_cast<int>(rng() % 5) - 2, 0, 24);
        for (int j = i; j < std::min(256, i + run); ++j) e[j] = static_cast<uint8_t>(v);
      }
      break;
    }
    case 4:
    case 5:
      // Mostly one extreme with a few bins of the other.
      for (auto &v : e) v = rng() % 8 ? (kind == 4 ? 0 : 24) : static_cast<uint8_t>(any(rng));
      break;
    default:
      // Any byte: beyond what the exponent coding makes, where the
      // allocation must still follow the A/52 steps.
      for (auto &v : e) v = static_cast<uint8_t>(rng());
      break;
  }
  return e;
}

TEST(MaskingCurveTest, MatchesTheA52Steps) {
  std::mt19937 rng(7);
  struct End {
    int32_t end;
    int lfe;
  };
  const End ends[] = {{7, 1}, {23, 0}, {97, 0}, {223, 0}, {229, 0}, {253, 0}};
  for (int32_t rate_shift = 0; rate_shift < 3; ++rate_shift) {
    for (int32_t fscod = 0; fscod < 3; ++fscod) {
      const ac3_ba_params p = encoder_params(fscod, rate_shift);
      for (const End &e : ends) {
        for (int n = 0; n < 200; ++n) {
          const std::vector<uint8_t> exp = random_row(rng, n % 7);
          const int32_t fgain = fastgain[n % 8];
          int16_t psd[256], psd_want[256];
          int16_t want[50];
          int16_t got[50];
          const int32_t bands = a52_mask(&p, exp.data(), e.end, fgain, e.lfe, psd_want, want);
          ASSERT_EQ(ac3_bit_alloc_mask(&p, exp.data(), e.end, fgain, e.lfe, psd, got), bands);
          ASSERT_TRUE(std::equal(psd, psd + e.end, psd_want));
          for (int32_t k = 0; k < bands; ++k)
            ASSERT_EQ(got[k], want[k]) << "band " << k << ", end " << e.end << ", rate_shift "
                                       << rate_shift << ", fscod " << fscod << ", row " << n;
        }
      }
    }
  }
}

}  // namespace
