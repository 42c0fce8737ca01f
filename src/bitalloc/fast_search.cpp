// The SNR offset search priced by levels (ac3_snr_search): the same trials,
// spare bits and bap as the search by full trials, without allocating a bap
// array per trial.
#include <algorithm>
#include <cstring>

#include "bitalloc/bit_alloc.h"
#include "bitalloc/snr_search.h"
#include "bitalloc/tables.h"
#include "common/bap.h"

// How a trial is priced without its bap array.
//
// Step 8 of the allocation forms m = (max(mask - floor - snroffset, 0) & 0x1FE0)
// + floor per band, and the address of bin i is (psd[i] - m) >> 5. Because m -
// floor is a multiple of 32, the address is base[i] - j with
//   base[i] = (psd[i] - floor) >> 5, a function of the exponent alone, and
//   j       = max(mask - floor - snroffset, 0) >> 5 while that is below 8192.
// With snroffset = 64 c - 960 + 4 f and X = mask - floor + 960 = 32 q + r
// (0 <= r < 32), j = max(q - L, 0) where the level L of the band is
//   L = 2 c + [f > g] + [f > g + 8],  g = r >> 2 (the band's class, 0..7).
// So a trial at (c, f) sees every band at one of the levels 2c, 2c + 1 and 2c +
// 2. A level evaluation prices every band of every distinct row at one level
// and keeps the sums per block and class; a trial is the sum, per block, of
// each class at its level, and needs at most three level evaluations. The
// masking curve is computed once per distinct row; rows repeated by reused
// exponents are priced once and counted in every block they serve.
//
// The price of one mantissa is a 64-bit word of four 16-bit fields: the bits
// of an ungrouped mantissa, then one each for a bap 1, bap 2 and bap 4
// mantissa, whose groups are priced per block from the counts. A block has at
// most 6 * 253 mantissas of at most 16 bits, so the fields never carry.

namespace {

// Addresses before clamping lie in -320 .. 127: base is kept in -64 .. 127
// and j in 0 .. 255. Index = address + kAddrBias.
constexpr int32_t kAddrBias = 320;
constexpr int32_t kAddrCount = 448;
constexpr int32_t kBaseMin = -64;
constexpr int32_t kBaseMax = 127;
// Above this, the 0x1FE0 mask of step 8 would cut bits of m - floor.
constexpr int32_t kLevelLimit = 8192;

constexpr uint64_t kBitsField = 1;
constexpr uint64_t kBap1Field = uint64_t{1} << 16;
constexpr uint64_t kBap2Field = uint64_t{1} << 32;
constexpr uint64_t kBap4Field = uint64_t{1} << 48;

// The price of one mantissa of a bap: its bits, or a count in the field of
// its group.
constexpr uint64_t mantissa_price(int32_t bap) {
  const ac3_bap_quantiser &q = ac3_bap_quantisers[bap];
  if (q.group <= 1) return static_cast<uint64_t>(q.bits) * kBitsField;
  return bap == 1 ? kBap1Field : bap == 2 ? kBap2Field : kBap4Field;
}

// The packed price of each address before clamping (index address +
// kAddrBias).
struct AddressPrices {
  uint64_t price[kAddrCount];
};

constexpr AddressPrices build_address_prices() {
  AddressPrices t{};
  for (int32_t i = 0; i < kAddrCount; ++i)
    t.price[i] = mantissa_price(baptab[std::clamp(i - kAddrBias, 0, 63)]);
  return t;
}

constexpr AddressPrices kAddr = build_address_prices();

// Bits of one block from its packed sum: ungrouped bits, then one 5-bit code
// per three bap 1 mantissas, one 7-bit code per three bap 2 and one 7-bit code
// per two bap 4, a started group costing a whole code.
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

// The mantissas of one band that share an exponent. With idx the address
// index of the exponent (kIndexBase .. kAddrCount - 1) and q that of the
// band, cap = idx - kIndexBase and w = idx - q - kIndexBase; at level L the
// index is kIndexBase + min(w + L, cap), since idx - max(q - L, 0) =
// min(idx - q + L, idx).
struct Entry {
  int16_t w;
  uint8_t cap;
  uint8_t count;
};
constexpr int32_t kIndexBase = kAddrBias + kBaseMin;

// Counts of exponents in 5-bit fields: exponents 0 .. 11 in one word, 12 ..
// 23 in another. A floor that would price exponent 24 is left to the
// search by trials; the encoder's floor, 496, prices exponents 0 .. 19.
constexpr int32_t kFieldsPerWord = 12;
constexpr uint64_t field_low_bits() {
  uint64_t m = 0;
  for (int32_t f = 0; f < kFieldsPerWord; ++f) m |= uint64_t{1} << (5 * f);
  return m;
}
constexpr uint64_t kFieldLow = field_low_bits();  // the lowest bit of every field

// 1 in the count field of each priced exponent, 0 for the others.
struct CountUnits {
  uint64_t low[25];
  uint64_t high[25];
};

constexpr int32_t kMaxRows = kRows;
// Frames of the encoder's exponent strategies stay well below this; a frame
// that needs more entries is left to the search by trials.
constexpr int32_t kMaxEntries = 4096;

// A distinct exponent row: its bands and the blocks it serves.
struct RowPlan {
  const uint8_t *exp;
  int32_t ch;
  int32_t first_block;
  int32_t blocks;   // consecutive blocks of channel ch with this row
  int32_t end;      // coded bins
  int32_t nbands;   // bndend
  int16_t q[50];    // X >> 5
  uint8_t cls[50];  // (X & 31) >> 2
  uint16_t seg[9];  // entries of class g: seg[g] .. seg[g + 1] - 1
};

struct LevelSums {
  int32_t level;
  uint64_t sum[kBlocks][8];  // [block][class]
};

constexpr int32_t kLevelSlots = 8;

// The search's working record, on the caller's stack (about 26 KiB, most of
// it the entries).
class FastSearch {
 public:
  FastSearch(const ac3_stream &s, const ac3_search_result &codes, const ac3_bitalloc_dsp &dsp,
             const uint8_t (*coded_exp)[kBins])
      : s_(s), p_(codes.params), codes_(codes.codes), dsp_(dsp), coded_exp_(coded_exp) {}

  // Splits the frame into distinct rows and plans each. False when an input
  // lies outside what the level pricing covers.
  bool plan();

  // Spare bits of the trial at (c, f), as ac3_alloc_trial returns them.
  int32_t trial(int32_t c, int32_t f, int32_t overhead);

  // Writes the bap of every block and channel for the offsets (c, f).
  void write_bap(uint8_t (*bap)[kBins], int32_t c, int32_t f) const;

 private:
  bool plan_row(RowPlan &row);
  const LevelSums &level_sums(int32_t level);
  void evaluate(int32_t level, LevelSums &out) const;

  static int32_t band_level(int32_t c, int32_t f, int32_t cls) {
    return 2 * c + (f > cls) + (f > cls + 8);
  }

  const ac3_stream &s_;
  const ac3_ba_params &p_;
  const ac3_ba_codes &codes_;
  const ac3_bitalloc_dsp &dsp_;
  const uint8_t (*coded_exp_)[kBins];
  uint16_t exp_index_[25];  // address index of base(e) for exponents 0 .. 24
  uint32_t priced_ = 0;     // exponents whose base is above 0; the others get bap 0 at any level
  CountUnits count_unit_{};
  int32_t nrows_ = 0;
  int32_t nentries_ = 0;
  RowPlan rows_[kMaxRows];
  Entry entries_[kMaxEntries];
  LevelSums cache_[kLevelSlots];
  int32_t cached_ = 0;
  int32_t next_slot_ = 0;
};

bool FastSearch::plan() {
  const ac3_ba_params &p = p_;
  for (int32_t e = 0; e <= 24; ++e) {
    const int32_t base = ((24 - e) * 128 - p.floor) >> 5;
    if (base < kBaseMin || base > kBaseMax) return false;
    exp_index_[e] = static_cast<uint16_t>(base + kAddrBias);
    if (base > 0) priced_ |= 1u << e;
  }
  if (priced_ >> 24) return false;
  for (int32_t e = 0; e < 24; ++e) {
    if (!(priced_ >> e & 1)) continue;
    if (e < kFieldsPerWord)
      count_unit_.low[e] = uint64_t{1} << (5 * e);
    else
      count_unit_.high[e] = uint64_t{1} << (5 * (e - kFieldsPerWord));
  }
  for (int32_t ch = 0; ch < s_.total_channels; ++ch) {
    const int32_t end = s_.endmant[ch];
    for (int32_t b = 0; b < kBlocks; ++b) {
      const uint8_t *exp = coded_exp_[ac3_row(b, ch)];
      if (b > 0) {
        RowPlan &last = rows_[nrows_ - 1];
        if (std::memcmp(last.exp, exp, static_cast<size_t>(end)) == 0) {
          ++last.blocks;
          continue;
        }
      }
      RowPlan &row = rows_[nrows_++];
      row.exp = exp;
      row.ch = ch;
      row.first_block = b;
      row.blocks = 1;
      row.end = end;
      if (!plan_row(row)) return false;
    }
  }
  return true;
}

bool FastSearch::plan_row(RowPlan &row) {
  const ac3_ba_params &p = p_;
  const uint8_t *exp = row.exp;
  const int32_t end = row.end;
  uint8_t top = 0;
  for (int32_t i = 0; i < end; ++i) top = std::max(top, exp[i]);
  if (top > 24) return false;

  int16_t psd[kBins];
  int16_t mask[50];
  row.nbands = ac3_bit_alloc_mask(&p, exp, end, fastgain[codes_.fgaincod[row.ch]],
                                  row.ch == s_.lfe_index, psd, mask);

  // The bands in order of class, so that each class's entries are
  // contiguous. The eight class counters are bytes of one register.
  uint8_t order[50];
  uint64_t per_cls = 0;
  for (int32_t k = 0; k < row.nbands; ++k) {
    const int32_t x = mask[k] - p.floor + 960;
    if (x < 0 || x >= kLevelLimit) return false;
    row.q[k] = static_cast<int16_t>(x >> 5);
    row.cls[k] = static_cast<uint8_t>((x & 31) >> 2);
    per_cls += uint64_t{1} << (8 * row.cls[k]);
  }
  // Byte g of at: the first position of class g, then the next free one.
  uint64_t at = (per_cls << 8) * 0x0101010101010101u;
  for (int32_t k = 0; k < row.nbands; ++k) {
    const int32_t shift = 8 * row.cls[k];
    order[(at >> shift) & 0xFF] = static_cast<uint8_t>(k);
    at += uint64_t{1} << shift;
  }

  Entry *out = entries_ + nentries_;
  int32_t n = 0;
  int32_t band = 0;
  for (int32_t g = 0; g < 8; ++g) {
    row.seg[g] = static_cast<uint16_t>(nentries_ + n);
    for (const int32_t last = band + static_cast<int32_t>((per_cls >> (8 * g)) & 0xFF); band < last;
         ++band) {
      const int32_t k = order[band];
      const int32_t q = row.q[k];
      const int32_t lo = bndtab[k];
      const int32_t hi = std::min<int32_t>(lo + bndsz[k], end);
      if (nentries_ + n + (hi - lo) > kMaxEntries) return false;
      if (hi - lo == 1) {
        const int32_t e = exp[lo];
        const int32_t idx = exp_index_[e];
        out[n] = {static_cast<int16_t>(idx - q - kIndexBase),
                  static_cast<uint8_t>(idx - kIndexBase), 1};
        n += priced_ >> e & 1;
        continue;
      }
      // The count of each priced exponent in a 5-bit field of two registers
      // (a band has at most 24 bins): additions in registers, where repeated
      // exponents would wait on each other through memory.
      uint64_t counts[2] = {0, 0};
      for (int32_t i = lo; i < hi; ++i) {
        counts[0] += count_unit_.low[exp[i]];
        counts[1] += count_unit_.high[exp[i]];
      }
      for (int32_t half = 0; half < 2; ++half) {
        const uint64_t c = counts[half];
        // Bit 5 f of seen is set where field f is not zero.
        uint64_t seen = (c | c >> 1 | c >> 2 | c >> 3 | c >> 4) & kFieldLow;
        for (; seen; seen &= seen - 1) {
          const int32_t pos = __builtin_ctzll(seen);
          const int32_t e = half * kFieldsPerWord + pos / 5;
          const auto count = static_cast<uint32_t>(c >> pos) & 31;
          const uint32_t idx = exp_index_[e];
          out[n++] = {static_cast<int16_t>(idx - q - kIndexBase),
                      static_cast<uint8_t>(idx - kIndexBase), static_cast<uint8_t>(count)};
        }
      }
    }
  }
  nentries_ += n;
  row.seg[8] = static_cast<uint16_t>(nentries_);
  return true;
}

void FastSearch::evaluate(int32_t level, LevelSums &out) const {
  out.level = level;
  std::memset(out.sum, 0, sizeof out.sum);
  const uint64_t *price = kAddr.price + kIndexBase;
  for (int32_t r = 0; r < nrows_; ++r) {
    const RowPlan &row = rows_[r];
    uint64_t cls_sum[8];
    for (int32_t g = 0; g < 8; ++g) {
      uint64_t sum = 0;
      const Entry *e = entries_ + row.seg[g];
      const Entry *last = entries_ + row.seg[g + 1];
#pragma GCC unroll 2
      for (; e < last; ++e)
        sum += uint64_t{e->count} * price[std::min<int32_t>(e->w + level, e->cap)];
      cls_sum[g] = sum;
    }
    for (int32_t b = row.first_block; b < row.first_block + row.blocks; ++b)
      for (int32_t g = 0; g < 8; ++g) out.sum[b][g] += cls_sum[g];
  }
}

const LevelSums &FastSearch::level_sums(int32_t level) {
  for (int32_t i = 0; i < cached_; ++i)
    if (cache_[i].level == level) return cache_[i];
  LevelSums &slot = cache_[next_slot_];
  next_slot_ = (next_slot_ + 1) % kLevelSlots;
  if (cached_ < kLevelSlots) ++cached_;
  evaluate(level, slot);
  return slot;
}

int32_t FastSearch::trial(int32_t c, int32_t f, int32_t overhead) {
  int32_t level_of[8];
  for (int32_t g = 0; g < 8; ++g) level_of[g] = band_level(c, f, g);
  uint64_t block[kBlocks] = {};
  // Each level in turn, so that fetching the next cannot evict one in use.
  for (int32_t level = 2 * c; level <= 2 * c + 2; ++level) {
    // level_of falls as the class rises, so a level is used exactly when it
    // lies between level_of[7] and level_of[0].
    if (level_of[0] < level || level_of[7] > level) continue;
    const LevelSums &ls = level_sums(level);
    for (int32_t g = 0; g < 8; ++g) {
      if (level_of[g] != level) continue;
      for (int32_t b = 0; b < kBlocks; ++b) block[b] += ls.sum[b][g];
    }
  }
  int32_t total = overhead;
  for (int32_t b = 0; b < kBlocks; ++b) total += block_bits(block[b]);
  return s_.frame_words * 16 - total;
}

void FastSearch::write_bap(uint8_t (*bap)[kBins], int32_t c, int32_t f) const {
  // The address of exponent e in a band is base0 - 4 e - j, clamped to 0 .. 63.
  const int32_t base0 = exp_index_[0] - kAddrBias;
  int32_t level_of[8];
  for (int32_t g = 0; g < 8; ++g) level_of[g] = band_level(c, f, g);
  for (int32_t r = 0; r < nrows_; ++r) {
    const RowPlan &row = rows_[r];
    const int32_t end = row.end;
    uint8_t *out = bap[ac3_row(row.first_block, row.ch)];
    // j of every bin. A band's bins are filled eight at a time; a band's
    // last store may run into the next band, which is filled after it, or
    // past the end, into bins that are not read.
    uint8_t j[kBins + 8] = {};
    for (int32_t k = 0; k < row.nbands; ++k) {
      const auto v = static_cast<uint8_t>(std::max(row.q[k] - level_of[row.cls[k]], 0));
      const int32_t lo = bndtab[k];
      if (bndsz[k] == 1) {
        j[lo] = v;
        continue;
      }
      const uint64_t eight = v * 0x0101010101010101u;
      for (int32_t i = lo; i < lo + bndsz[k]; i += 8) std::memcpy(j + i, &eight, 8);
    }
    dsp_.bap_row(row.exp, j, end, base0, out);
    for (int32_t b = row.first_block + 1; b < row.first_block + row.blocks; ++b)
      std::memcpy(bap[ac3_row(b, row.ch)], out, static_cast<size_t>(end));
  }
}

}  // namespace

int32_t ac3_snr_search(const ac3_stream &s, const ac3_bitalloc_dsp &dsp,
                       const uint8_t (*coded_exp)[kBins], int32_t overhead_bits, int32_t csnroffst,
                       uint8_t (*bap)[kBins], ac3_search_result *out) {
  *out = ac3_search_result{};
  ac3_fix_ba_params(s, &out->codes, &out->params);
  FastSearch search(s, *out, dsp, coded_exp);
  if (!search.plan())
    return ac3_snr_search_by_trials(s, coded_exp, overhead_bits, csnroffst, bap, out);
  auto trial = [&](int32_t c, int32_t f, bool) { return search.trial(c, f, overhead_bits); };
  int32_t c, f, spare;
  if (!ac3_search_offsets(csnroffst, trial, &c, &f, &spare)) return -1;
  search.write_bap(bap, c, f);
  ac3_store_offsets(s, c, f, spare, out);
  return 0;
}
