#include "bitalloc/bit_alloc.h"

#include <algorithm>

#include "bitalloc/tables.h"

namespace {
inline int32_t logadd(int32_t a, int32_t b) {
  if (a >= b) return a + latab[std::min((a - b) >> 1, 255)];
  return b + latab[std::min((b - a) >> 1, 255)];
}
}  // namespace

int32_t ac3_bit_alloc_mask(const ac3_ba_params *p, const uint8_t *exp, int32_t end, int32_t fgain,
                           int lfe, int16_t *psd, int16_t *mask) {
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
  int32_t lowcomp = ac3_lowcomp_low(0, bndpsd[0], bndpsd[1]);
  excite[0] = static_cast<int16_t>(bndpsd[0] - fgain - lowcomp);
  lowcomp = ac3_lowcomp_low(lowcomp, bndpsd[1], bndpsd[2]);
  excite[1] = static_cast<int16_t>(bndpsd[1] - fgain - lowcomp);

  int32_t begin = 7;
  int32_t fastleak = 0;
  int32_t slowleak = 0;
  for (int32_t k = 2; k < 7; ++k) {
    const bool last_lfe_band = lfe && k == 6;
    if (!last_lfe_band) lowcomp = ac3_lowcomp_low(lowcomp, bndpsd[k], bndpsd[k + 1]);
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
    if (!(lfe && k == 6)) lowcomp = ac3_lowcomp_update(lowcomp, bndpsd[k], bndpsd[k + 1], k);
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
  int16_t psd[256];
  int16_t mask[50];
  ac3_bit_alloc_mask(p, exp, end, fgain, lfe, psd, mask);
  ac3_bit_alloc_apply(p, bap, psd, mask, end, snroffset);
}
