#include "bitstream/mantissa.h"

#include <algorithm>

#include "analysis/fixed_point.h"
#include "api/setup.h"

namespace {
// coef * 2^s. Only zero coefficients come with s above 23, so clamping the
// shift to 31 changes no result and keeps the shift defined.
inline int32_t scale(int32_t coef, int32_t s) {
  return s >= 0 ? ac3_shl(coef, std::min(s, 31)) : ac3_shr(coef, std::min(-s, 31));
}

// Quantiser levels of bap 1..5, and the code width of every bap.
constexpr int32_t kLevels[6] = {0, 3, 5, 7, 11, 15};
constexpr int32_t kWidth[16] = {0, 5, 7, 3, 7, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};
}  // namespace

int32_t ac3_quantize_symmetric(int32_t coef, int32_t levels, int32_t shift) {
  const int32_t x = scale(coef < 0 ? -coef : coef, shift);
  const int32_t t = std::min(ac3_shr(ac3_shr(x * levels, 24) + 1, 1), (levels - 1) / 2);
  return coef >= 0 ? (levels >> 1) + t : (levels >> 1) - t;
}

int32_t ac3_quantize_asymmetric(int32_t coef, int32_t shift, int32_t bits) {
  const int32_t x = scale(coef, shift + bits - 24);
  const int32_t half = 1 << (bits - 1);
  const int32_t v = std::clamp(ac3_shr(x + 1, 1), -half, half - 1);
  return v & ((1 << bits) - 1);
}

void ac3_write_block_mantissas_reference(ac3_encoder_state *s,
                                         const uint8_t (*coded_exp_block)[256],
                                         const uint8_t (*bap_block)[256],
                                         const int32_t (*coef_block)[256],
                                         const int8_t *norm_shift_row) {
  int16_t codes[6][256];
  // Open group of bap 1, 2 and 4: position within the group and where its
  // code stands.
  int32_t pos[5] = {0, 0, 0, 0, 0};
  int16_t *place[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  constexpr int32_t kMul[5][3] = {{0, 0, 0}, {9, 3, 1}, {25, 5, 1}, {0, 0, 0}, {11, 1, 0}};
  constexpr int32_t kGroupSize[5] = {0, 3, 3, 0, 2};

  const int32_t channels = s->total_channels;
  for (int32_t ch = 0; ch < channels; ++ch) {
    const int32_t end = s->endmant[ch];
    const uint8_t *bap = bap_block[ch];
    const uint8_t *exp = coded_exp_block[ch];
    const int32_t *coef = coef_block[ch];
    for (int32_t k = 0; k < end; ++k) {
      const int32_t b = bap[k];
      // One less than the coded exponent would say: the exponents are sent
      // one lower so that a decoder reads the coefficients at their level.
      const int32_t shift = exp[k] - norm_shift_row[ch] + 1;
      int16_t &slot = codes[ch][k];
      if (b == 0) {
        slot = 0;
      } else if (b == 3 || b == 5) {
        slot = static_cast<int16_t>(ac3_quantize_symmetric(coef[k], kLevels[b], shift));
      } else if (b >= 6) {
        slot = static_cast<int16_t>(ac3_quantize_asymmetric(coef[k], shift, kWidth[b]));
      } else {
        const int32_t q = ac3_quantize_symmetric(coef[k], kLevels[b], shift);
        const int32_t p = pos[b];
        if (p == 0) {
          slot = static_cast<int16_t>(kMul[b][0] * q);
          place[b] = &slot;
        } else {
          *place[b] = static_cast<int16_t>(*place[b] + kMul[b][p] * q);
          slot = kGroupMarker;
        }
        pos[b] = p + 1 == kGroupSize[b] ? 0 : p + 1;
      }
    }
  }

  ac3_bit_writer *w = &s->writer;
  for (int32_t ch = 0; ch < channels; ++ch) {
    const int32_t end = s->endmant[ch];
    const uint8_t *bap = bap_block[ch];
    for (int32_t k = 0; k < end; ++k) {
      const int32_t b = bap[k];
      if (b == 0) continue;
      const int16_t code = codes[ch][k];
      if (b <= 4 && b != 3 && code == kGroupMarker) continue;
      ac3_bw_put(w, kWidth[b], static_cast<uint16_t>(code));
    }
  }
}

void ac3_write_block_mantissas(ac3_encoder_state *s, const uint8_t (*coded_exp_block)[256],
                               const uint8_t (*bap_block)[256], const int32_t (*coef_block)[256],
                               const int8_t *norm_shift_row) {
  ac3_write_block_mantissas_reference(s, coded_exp_block, bap_block, coef_block, norm_shift_row);
}
