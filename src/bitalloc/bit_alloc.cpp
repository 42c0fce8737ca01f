// SPDX-License-Identifier: BSD-2-Clause
#include "bitalloc/bit_alloc.h"

#include <algorithm>

#include "bitalloc/tables.h"
#include "common/bap.h"
#include "simd.h"

// The masking curve is computed for speed: four bands of one size are
// integrated side by side (their sums do not depend on each other), the
// latab step is read from one table indexed by the signed difference, and
// the lowcomp updates are selects. The additions within each band keep the
// order of A/52's steps, so every value is the same.
namespace {

// One log-addition of the band integration, max(v, x) + latab[min(|v - x| >>
// 1, 255)], with the latab step read from one table indexed by d = v - x. For
// exponents 0 .. 24, x lies in 0 .. 3072 and a band sum of at most 24 bins in
// 0 .. 3072 + 23 * 64 (each addition adds at most latab[0] = 64 to the
// larger value), so d lies in -3072 .. 4544. Every step from a distance of
// 510 on is latab[255] = 0, so with exponents above 24 (which the encoder
// never codes) differences beyond the table take its edge entries (Wide) and
// still get the A/52 step.
constexpr int32_t kDiffMin = -3072;
constexpr int32_t kDiffMax = 3072 + 23 * 64;

struct LogAddSteps {
  uint8_t step[kDiffMax - kDiffMin + 1];
};

constexpr LogAddSteps build_log_add_steps() {
  LogAddSteps t{};
  for (int32_t d = kDiffMin; d <= kDiffMax; ++d) {
    const int32_t distance = d < 0 ? -d : d;
    t.step[d - kDiffMin] = latab[std::min(distance >> 1, 255)];
  }
  return t;
}

constexpr LogAddSteps kLogAdd = build_log_add_steps();

template <bool Wide>
inline int32_t log_add(int32_t v, int32_t x) {
  const int32_t d = Wide ? std::clamp(v - x, kDiffMin, kDiffMax) : v - x;
  return std::max(v, x) + kLogAdd.step[d - kDiffMin];
}

// hth[k >> rate_shift][fscod], by rate_shift, fscod and band.
struct ShiftedHth {
  int16_t v[3][3][50];
};

constexpr ShiftedHth build_shifted_hth() {
  ShiftedHth t{};
  for (int32_t rs = 0; rs < 3; ++rs)
    for (int32_t fs = 0; fs < 3; ++fs)
      for (int32_t k = 0; k < 50; ++k) t.v[rs][fs][k] = static_cast<int16_t>(hth[k >> rs][fs]);
  return t;
}

constexpr ShiftedHth kHth = build_shifted_hth();

// Log-adds the bins of n adjacent bands of size bins each, band l starting
// at bin lo + l * size, one bin of every band per step: the n sums do not
// depend on each other, so their additions overlap.
template <bool Wide, int32_t n>
inline void integrate_bands(const int16_t *psd, int32_t lo, int32_t size, int32_t *out) {
  int32_t v[n];
  for (int32_t l = 0; l < n; ++l) v[l] = psd[lo + l * size];
  for (int32_t t = 1; t < size; ++t)
    for (int32_t l = 0; l < n; ++l) v[l] = log_add<Wide>(v[l], psd[lo + l * size + t]);
  for (int32_t l = 0; l < n; ++l) out[l] = v[l];
}

// Band integration of bins 0 .. end - 1; the same sums in the same order of
// additions within each band as ac3_bit_alloc_mask.
template <bool Wide>
void integrate(const int16_t *psd, int32_t end, int32_t bndend, int32_t *bndpsd) {
  // Bands 0 .. 27 are single bins: band k is bin k.
  int32_t k = std::min<int32_t>(bndend, 28);
  for (int32_t i = 0; i < k; ++i) bndpsd[i] = psd[i];
  // Whole bands of one size, up to four at a time; only the last band can
  // be cut at end.
  while (k < bndend) {
    const int32_t size = bndsz[k];
    const int32_t lo = bndtab[k];
    if (lo + size > end) break;
    int32_t n = 1;
    while (n < 4 && k + n < bndend && bndsz[k + n] == size && lo + (n + 1) * size <= end) ++n;
    switch (n) {
      case 4:
        integrate_bands<Wide, 4>(psd, lo, size, bndpsd + k);
        break;
      case 3:
        integrate_bands<Wide, 3>(psd, lo, size, bndpsd + k);
        break;
      case 2:
        integrate_bands<Wide, 2>(psd, lo, size, bndpsd + k);
        break;
      default:
        integrate_bands<Wide, 1>(psd, lo, size, bndpsd + k);
        break;
    }
    k += n;
  }
  if (k < bndend) integrate_bands<Wide, 1>(psd, bndtab[k], end - bndtab[k], bndpsd + k);
}

// The lowcomp updates of ac3_lowcomp_low and ac3_lowcomp_update as selects.
inline int32_t lowcomp_step(int32_t lowcomp, int32_t b0, int32_t b1, int32_t raise) {
  const int32_t lowered = std::max(lowcomp - 64, 0);
  const int32_t kept = b0 > b1 ? lowered : lowcomp;
  return b0 + 256 == b1 ? raise : kept;
}

}  // namespace

int32_t ac3_bit_alloc_mask(const ac3_ba_params *p, const uint8_t *exp, int32_t end, int32_t fgain,
                           int lfe, int16_t *psd, int16_t *mask) {
  // Spectral density: (24 - exp) * 128, A/52's 3072 - (exp << 7).
  uint8_t top = 0;
  for (int32_t i = 0; i < end; ++i) {
    psd[i] = static_cast<int16_t>((24 - exp[i]) * 128);
    top = std::max(top, exp[i]);
  }
  const int32_t bndend = masktab[end - 1] + 1;
  // Band integration: log-add the densities of each band's bins, the band
  // cut at end.
  int32_t b[50];
  if (top <= 24)
    integrate<false>(psd, end, bndend, b);
  else
    integrate<true>(psd, end, bndend, b);

  // Excitation: fast and slow leaky integrators with low-frequency
  // compensation.
  int32_t excite[50];
  int32_t lowcomp = lowcomp_step(0, b[0], b[1], 384);
  excite[0] = b[0] - fgain - lowcomp;
  lowcomp = lowcomp_step(lowcomp, b[1], b[2], 384);
  excite[1] = b[1] - fgain - lowcomp;

  int32_t begin = 7;
  int32_t fastleak = 0;
  int32_t slowleak = 0;
  for (int32_t k = 2; k < 7; ++k) {
    const bool last_lfe_band = lfe && k == 6;
    if (!last_lfe_band) lowcomp = lowcomp_step(lowcomp, b[k], b[k + 1], 384);
    fastleak = b[k] - fgain;
    slowleak = b[k] - p->sgain;
    excite[k] = fastleak - lowcomp;
    if (!last_lfe_band && b[k] <= b[k + 1]) {
      begin = k + 1;
      break;
    }
  }
  const int32_t mid_end = std::min<int32_t>(bndend, 22);
  const int32_t fdecay = p->fdecay;
  const int32_t sdecay = p->sdecay;
  const int32_t sgain = p->sgain;
  int32_t k = begin;
  // The lowcomp update differs by band: bands below 7 (where the last LFE
  // band keeps lowcomp), 7 .. 19, and 20 and above.
  for (; k < std::min<int32_t>(mid_end, 7); ++k) {
    if (!(lfe && k == 6)) lowcomp = lowcomp_step(lowcomp, b[k], b[k + 1], 384);
    fastleak = std::max(fastleak - fdecay, b[k] - fgain);
    slowleak = std::max(slowleak - sdecay, b[k] - sgain);
    excite[k] = std::max(fastleak - lowcomp, slowleak);
  }
  for (; k < std::min<int32_t>(mid_end, 20); ++k) {
    lowcomp = lowcomp_step(lowcomp, b[k], b[k + 1], 320);
    fastleak = std::max(fastleak - fdecay, b[k] - fgain);
    slowleak = std::max(slowleak - sdecay, b[k] - sgain);
    excite[k] = std::max(fastleak - lowcomp, slowleak);
  }
  for (; k < mid_end; ++k) {
    lowcomp = std::max(lowcomp - 128, 0);
    fastleak = std::max(fastleak - fdecay, b[k] - fgain);
    slowleak = std::max(slowleak - sdecay, b[k] - sgain);
    excite[k] = std::max(fastleak - lowcomp, slowleak);
  }
  for (k = 22; k < bndend; ++k) {
    fastleak = std::max(fastleak - fdecay, b[k] - fgain);
    slowleak = std::max(slowleak - sdecay, b[k] - sgain);
    excite[k] = std::max(fastleak, slowleak);
  }

  // Masking curve: raised below the knee, never below the hearing threshold.
  const int16_t *threshold = kHth.v[p->rate_shift][p->fscod];
  const int32_t dbknee = p->dbknee;
  // The knee term (dbknee - b) >> 2 where b is below the knee, else 0, as
  // max(dbknee - b, 0) >> 2: a loop the compiler vectorises.
  int16_t *__restrict out = mask;
  for (k = 0; k < bndend; ++k) {
    const int32_t knee = std::max(dbknee - b[k], 0) >> 2;
    out[k] = static_cast<int16_t>(std::max<int32_t>(excite[k] + knee, threshold[k]));
  }
  return bndend;
}

void ac3_bit_alloc_apply(const ac3_ba_params *p, uint8_t *bap, const int16_t *psd,
                         const int16_t *mask, int32_t end, int32_t snroffset) {
  int32_t k = 0;
  for (int32_t lo = 0; lo < end; ++k) {
    const int32_t hi = std::min<int32_t>(lo + bndsz[k], end);
    int32_t m = mask[k] - p->floor - snroffset;
    if (m < 0) m = 0;
    m = (m & 0x1FE0) + p->floor;
    for (int32_t i = lo; i < hi; ++i) {
      const int32_t a = std::clamp((psd[i] - m) >> 5, 0, 63);
      bap[i] = baptab[a];
    }
    lo = hi;
  }
}

void ac3_bit_alloc_channel(const ac3_ba_params *p, uint8_t *bap, const uint8_t *exp, int32_t end,
                           int32_t snroffset, int32_t fgain, int lfe) {
  int16_t psd[kBins];
  int16_t mask[50];
  ac3_bit_alloc_mask(p, exp, end, fgain, lfe, psd, mask);
  ac3_bit_alloc_apply(p, bap, psd, mask, end, snroffset);
}

namespace {
// The packed price of a mantissa at each address: its bits when it is sent
// alone, or a count in the field of its group.
struct AddressPrices {
  uint64_t price[64];
};
constexpr AddressPrices build_address_prices() {
  AddressPrices t{};
  for (int32_t a = 0; a < 64; ++a) {
    const int32_t b = baptab[a];
    const ac3_bap_quantiser &q = ac3_bap_quantisers[b];
    t.price[a] = q.group <= 1 ? static_cast<uint64_t>(q.bits)
                 : b == 1     ? kPriceBap1
                 : b == 2     ? kPriceBap2
                              : kPriceBap4;
  }
  return t;
}
constexpr AddressPrices kAddressPrices = build_address_prices();

// The addresses of bins 0 .. count - 1 at the offsets (c, f), in byte lanes
// with a loop the compiler vectorises: the band's level L = 2c + [f > g] +
// [f > g + 8], then min(max(base - max(level - L, 0), 0), 63).
void row_addresses(const ac3_row_levels *row, int32_t count, int32_t c, int32_t f,
                   uint8_t *address) {
  const auto two_c = static_cast<uint8_t>(2 * c);
  const auto fv = static_cast<uint8_t>(f);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t g = row->cls[i];
    const auto level = static_cast<uint8_t>(two_c + static_cast<uint8_t>(fv > g) +
                                            static_cast<uint8_t>(fv > static_cast<uint8_t>(g + 8)));
    const uint8_t q = row->level[i], base = row->base[i];
    const uint8_t drop = q > level ? static_cast<uint8_t>(q - level) : 0;
    const uint8_t a = base > drop ? static_cast<uint8_t>(base - drop) : 0;
    address[i] = a < 63 ? a : 63;
  }
}
}  // namespace

void ac3_bap_row_reference(const ac3_row_levels *row, int32_t end, int32_t csnroffst,
                           int32_t fsnroffst, uint8_t *bap) {
  uint8_t address[kBins];
  row_addresses(row, end, csnroffst, fsnroffst, address);
  for (int32_t i = 0; i < end; ++i) bap[i] = baptab[address[i]];
}

uint64_t ac3_price_row_reference(const ac3_row_levels *row, int32_t end, int32_t csnroffst,
                                 int32_t fsnroffst) {
  const int32_t span = ac3_row_levels_span(end);
  uint8_t address[kBins];
  row_addresses(row, span, csnroffst, fsnroffst, address);
  uint64_t sum = 0;
#pragma GCC unroll 8
  for (int32_t i = 0; i < span; ++i) sum += kAddressPrices.price[address[i]];
  return sum;
}

void ac3_fix_ba_params(const ac3_stream &s, ac3_ba_codes *codes, ac3_ba_params *params) {
  codes->sdcycod = 2;
  codes->fdcycod = 1;
  codes->sgaincod = 1;
  codes->dbpbcod = 2;
  codes->floorcod = 4;
  for (int32_t ch = 0; ch < s.total_channels; ++ch) codes->fgaincod[ch] = 4;
  params->fscod = s.fscod;
  params->rate_shift = s.rate_shift;
  params->sdecay = slowdec[codes->sdcycod] >> s.rate_shift;
  params->fdecay = fastdec[codes->fdcycod] >> s.rate_shift;
  params->sgain = slowgain[codes->sgaincod];
  params->dbknee = dbpbtab[codes->dbpbcod];
  params->floor = floortab[codes->floorcod];
}

void ac3_bitalloc_dsp_init(ac3_bitalloc_dsp *dsp, uint32_t cpu_flags) {
  dsp->price_row = ac3_price_row_c;
  dsp->bap_row = ac3_bap_row_c;
#if AC3KRN_SIMD_SSE2
  ac3_bitalloc_dsp_init_x86(dsp, cpu_flags);
#else
  (void)cpu_flags;
#endif
}
