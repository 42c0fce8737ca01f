// SPDX-License-Identifier: BSD-2-Clause
// The SNR offset search priced from the levels of every bin
// (ac3_snr_search): the same trials, spare bits and bap as the search by full
// trials, without the masking curve or a bap array per trial.
//
// The masking curve of every distinct exponent row is computed once; from it
// and the exponents each bin gets its base address, its band's level and its
// band's class (ac3_row_levels in bitalloc/bit_alloc.h). A trial at (c, f)
// then prices every row by the DSP step price_row, a few operations per bin,
// and sums the rows of each block; rows repeated by reused exponents are
// priced once and counted in every block they serve. The bap of the chosen
// offsets come from the same levels (bap_row).
#include <algorithm>
#include <cstring>

#include "bitalloc/bit_alloc.h"
#include "bitalloc/snr_search.h"
#include "bitalloc/tables.h"
#include "common/bap.h"

namespace {

// Above this, the 0x1FE0 mask of the allocation would cut bits of
// mask - floor - snroffset, which the levels do not model.
constexpr int32_t kLevelLimit = 8192;

// Bits of one block from its packed price: the bits sent alone, then one
// 5-bit code per three bap 1 mantissas, one 7-bit code per three bap 2 and
// one 7-bit code per two bap 4, a started group costing a whole code.
inline int32_t block_bits(uint64_t sum) {
  constexpr ac3_bap_quantiser q1 = ac3_bap_quantisers[1], q2 = ac3_bap_quantisers[2],
                              q4 = ac3_bap_quantisers[4];
  const auto bits = static_cast<int32_t>(sum & 0xFFFF);
  const auto n1 = static_cast<int32_t>((sum >> 16) & 0xFFFF);
  const auto n2 = static_cast<int32_t>((sum >> 32) & 0xFFFF);
  const auto n4 = static_cast<int32_t>(sum >> 48);
  return bits + q1.bits * ((n1 + q1.group - 1) / q1.group) +
         q2.bits * ((n2 + q2.group - 1) / q2.group) + q4.bits * ((n4 + q4.group - 1) / q4.group);
}

// A distinct exponent row: the blocks it serves and the levels of its bins.
struct RowPlan {
  int32_t ch;
  int32_t first_block;
  int32_t blocks;  // consecutive blocks of channel ch with this row
  int32_t end;     // coded bins
  ac3_row_levels levels;
};

// The search's working record, on the caller's stack (about 28 KiB, most of
// it the levels of the rows).
class FastSearch {
 public:
  FastSearch(const ac3_stream &s, const ac3_search_result &codes, const ac3_bitalloc_dsp &dsp,
             const uint8_t (*coded_exp)[kBins])
      : s_(s), p_(codes.params), codes_(codes.codes), dsp_(dsp), coded_exp_(coded_exp) {}

  // Splits the frame into distinct rows and plans each. False when an input
  // lies outside what the levels cover.
  bool plan();

  // Spare bits of the trial at (c, f), as ac3_alloc_trial returns them.
  int32_t trial(int32_t c, int32_t f, int32_t overhead) const;

  // Writes the bap of every block and channel for the offsets (c, f).
  void write_bap(uint8_t (*bap)[kBins], int32_t c, int32_t f) const;

 private:
  bool plan_row(const uint8_t *exp, RowPlan &row) const;

  const ac3_stream &s_;
  const ac3_ba_params &p_;
  const ac3_ba_codes &codes_;
  const ac3_bitalloc_dsp &dsp_;
  const uint8_t (*coded_exp_)[kBins];
  int32_t nrows_ = 0;
  RowPlan rows_[kRows];
};

bool FastSearch::plan() {
  for (int32_t ch = 0; ch < s_.total_channels; ++ch) {
    const int32_t end = s_.endmant[ch];
    for (int32_t b = 0; b < kBlocks; ++b) {
      const uint8_t *exp = coded_exp_[ac3_row(b, ch)];
      if (b > 0 &&
          std::memcmp(coded_exp_[ac3_row(b - 1, ch)], exp, static_cast<size_t>(end)) == 0) {
        ++rows_[nrows_ - 1].blocks;
        continue;
      }
      RowPlan &row = rows_[nrows_++];
      row.ch = ch;
      row.first_block = b;
      row.blocks = 1;
      row.end = end;
      if (!plan_row(exp, row)) return false;
    }
  }
  return true;
}

bool FastSearch::plan_row(const uint8_t *exp, RowPlan &row) const {
  const ac3_ba_params &p = p_;
  const int32_t end = row.end;
  uint8_t top = 0;
  for (int32_t i = 0; i < end; ++i) top = std::max(top, exp[i]);
  if (top > 24) return false;
  // The base address of exponent e, ((24 - e) * 128 - floor) >> 5, is
  // base0 - 4 e, as 128 e is a multiple of 32.
  const int32_t base0 = (24 * 128 - p.floor) >> 5;
  if (base0 < 0 || base0 > 255) return false;

  int16_t psd[kBins];
  int16_t mask[50];
  const int32_t nbands = ac3_bit_alloc_mask(&p, exp, end, fastgain[codes_.fgaincod[row.ch]],
                                            row.ch == s_.lfe_index, psd, mask);
  // Level and class of every bin, band by band in increasing order: the
  // bands from 28 on (3 .. 24 bins) in stores of eight, of which the last may
  // run into the next band, filled after it, or past the end (at most to
  // bin 252), which is cleared below.
  ac3_row_levels &lv = row.levels;
  // Bands 0 .. 27 are bin k alone: a loop the compiler vectorises, the
  // range checked for all of them at once.
  const int32_t single = std::min<int32_t>(nbands, 28);
  const int32_t shift = 960 - p.floor;
  int32_t outside = 0;
  for (int32_t k = 0; k < single; ++k) {
    const int32_t x = mask[k] + shift;
    outside |= x < 0 || x >= kLevelLimit;
    lv.level[k] = static_cast<uint8_t>(x >> 5);
    lv.cls[k] = static_cast<uint8_t>((x & 31) >> 2);
  }
  if (outside) return false;
  for (int32_t k = single; k < nbands; ++k) {
    const int32_t x = mask[k] + shift;
    if (x < 0 || x >= kLevelLimit) return false;
    const auto q = static_cast<uint8_t>(x >> 5);
    const auto cls = static_cast<uint8_t>((x & 31) >> 2);
    const int32_t lo = bndtab[k];
    const uint64_t q8 = q * 0x0101010101010101u, cls8 = cls * 0x0101010101010101u;
    for (int32_t i = lo; i < lo + bndsz[k]; i += 8) {
      std::memcpy(lv.level + i, &q8, 8);
      std::memcpy(lv.cls + i, &cls8, 8);
    }
  }
  // Byte lanes, so that the compiler vectorises the loop.
  const auto b0 = static_cast<uint8_t>(base0);
  for (int32_t i = 0; i < end; ++i) {
    const auto e4 = static_cast<uint8_t>(4 * exp[i]);
    lv.base[i] = b0 > e4 ? static_cast<uint8_t>(b0 - e4) : 0;
  }
  // The bins after the end are priced at base 0: bap 0, nothing.
  const int32_t span = ac3_row_levels_span(end);
  std::memset(lv.base + end, 0, static_cast<size_t>(span - end));
  std::memset(lv.level + end, 0, static_cast<size_t>(span - end));
  std::memset(lv.cls + end, 0, static_cast<size_t>(span - end));
  return true;
}

int32_t FastSearch::trial(int32_t c, int32_t f, int32_t overhead) const {
  uint64_t block[kBlocks] = {};
  for (int32_t r = 0; r < nrows_; ++r) {
    const RowPlan &row = rows_[r];
    const uint64_t price = dsp_.price_row(&row.levels, row.end, c, f);
    for (int32_t b = row.first_block; b < row.first_block + row.blocks; ++b) block[b] += price;
  }
  int32_t total = overhead;
  for (int32_t b = 0; b < kBlocks; ++b) total += block_bits(block[b]);
  return s_.frame_words * 16 - total;
}

void FastSearch::write_bap(uint8_t (*bap)[kBins], int32_t c, int32_t f) const {
  for (int32_t r = 0; r < nrows_; ++r) {
    const RowPlan &row = rows_[r];
    uint8_t *out = bap[ac3_row(row.first_block, row.ch)];
    dsp_.bap_row(&row.levels, row.end, c, f, out);
    for (int32_t b = row.first_block + 1; b < row.first_block + row.blocks; ++b)
      std::memcpy(bap[ac3_row(b, row.ch)], out, static_cast<size_t>(row.end));
  }
}

// The search priced by levels: 1 with bap and out filled as ac3_snr_search
// leaves them, 0 when not even the lowest coarse offset fits, -1 when a row
// lies outside what the levels cover. Not inlined, so that its working
// record is off the stack before a search by trials runs.
[[gnu::noinline]] int32_t search_by_levels(const ac3_stream &s, const ac3_bitalloc_dsp &dsp,
                                           const uint8_t (*coded_exp)[kBins], int32_t overhead_bits,
                                           int32_t csnroffst, uint8_t (*bap)[kBins],
                                           ac3_search_result *out) {
  FastSearch search(s, *out, dsp, coded_exp);
  if (!search.plan()) return -1;
  auto trial = [&](int32_t c, int32_t f, bool) { return search.trial(c, f, overhead_bits); };
  int32_t c, f, spare;
  if (!ac3_search_offsets(csnroffst, trial, &c, &f, &spare)) return 0;
  search.write_bap(bap, c, f);
  ac3_store_offsets(s, overhead_bits, c, f, spare, bap, out);
  return 1;
}

}  // namespace

int32_t ac3_snr_search(const ac3_stream &s, const ac3_bitalloc_dsp &dsp,
                       const uint8_t (*coded_exp)[kBins], int32_t overhead_bits, int32_t csnroffst,
                       uint8_t (*bap)[kBins], ac3_search_result *out) {
  *out = ac3_search_result{};
  ac3_fix_ba_params(s, &out->codes, &out->params);
  const int32_t r = search_by_levels(s, dsp, coded_exp, overhead_bits, csnroffst, bap, out);
  if (r >= 0) return r == 1 ? 0 : -1;
  return ac3_snr_search_by_trials(s, coded_exp, overhead_bits, csnroffst, bap, out);
}
