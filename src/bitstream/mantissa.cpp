// SPDX-License-Identifier: BSD-2-Clause
#include "bitstream/mantissa.h"

#include <cstring>

#include "bitstream/set_bits.h"
#include "common/bap.h"
#include "simd.h"

void ac3_quantise_block_reference(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value) {
  std::memset(width, 0, static_cast<size_t>(in.channels) * kBins);
  std::memset(value, 0, static_cast<size_t>(in.channels) * kBins * sizeof value[0]);
  // The open group of bap 1, 2 and 4: members so far, and where its code
  // stands.
  int32_t members[5] = {0, 0, 0, 0, 0};
  int32_t place[5] = {0, 0, 0, 0, 0};
  for (int32_t ch = 0; ch < in.channels; ++ch) {
    for (int32_t k = 0; k < in.endmant[ch]; ++k) {
      const int32_t b = in.bap[ch][k];
      if (b == 0) continue;
      const ac3_bap_quantiser &q = ac3_bap_quantisers[b];
      const int32_t coef = in.coef[ch][k];
      const int32_t shift = in.exp[ch][k] - in.norm_shift[ch] + 1;
      const int32_t p = ch * kBins + k;
      if (q.levels == 0) {
        width[p] = static_cast<uint8_t>(q.bits);
        value[p] = static_cast<uint16_t>(ac3_quantize_asymmetric(coef, shift, q.bits));
        continue;
      }
      const int32_t code = ac3_quantize_symmetric(coef, q.levels, shift);
      if (q.group == 1) {
        width[p] = static_cast<uint8_t>(q.bits);
        value[p] = static_cast<uint16_t>(code);
        continue;
      }
      const int32_t m = members[b];
      if (m == 0) {
        place[b] = p;
        width[p] = static_cast<uint8_t>(q.bits);
      }
      value[place[b]] = static_cast<uint16_t>(value[place[b]] + ac3_group_multiplier(b, m) * code);
      members[b] = m + 1 == q.group ? 0 : m + 1;
    }
  }
}

namespace {
// The eight bytes of v, most significant first, whatever the host's byte
// order.
inline void store_be64(uint8_t *p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  std::memcpy(p, &v, 8);
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint64_t be = __builtin_bswap64(v);
  std::memcpy(p, &be, 8);
#else
  for (int32_t i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
#endif
}
}  // namespace

void ac3_append_mantissas_reference(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value,
                                    int32_t channels, const int32_t *endmant) {
  for (int32_t ch = 0; ch < channels; ++ch)
    for (int32_t k = 0; k < endmant[ch]; ++k) {
      const int32_t p = ch * kBins + k;
      if (width[p] != 0) ac3_bw_put(w, width[p], value[p]);
    }
}

// The C form works in two passes. The first lists the positions of the bins
// with a code in stream order, eight bins at a time without a branch: a mask
// of the nonzero widths indexes a table of set-bit positions. About a third
// of a typical block has a code, since bap 0 and the members folded into
// groups have width 0. The second pass merges the codes at the listed
// positions four at a time (pairs first) into one code of at most 64 bits,
// which cuts the chain of dependent steps to a quarter. It appends each
// merged code to a 64-bit accumulator whose top n bits are pending. Every
// step stores a 64-bit word into a scratch buffer, so that a partial word
// never lands in the caller's frame, and moves on only when the word is
// complete. The writer's state is taken over at the start and handed back at
// the end.
void ac3_append_mantissas_c(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value,
                            int32_t channels, const int32_t *endmant) {
  // Room for the eight entries stored at a time past the end.
  uint16_t at[kMaxChannels * kBins + 8];
  int32_t count = 0;
  for (int32_t ch = 0; ch < channels; ++ch)
    // The loop runs over every group of eight up to endmant. The bins after
    // endmant in the last group have width 0.
    for (int32_t k = 0, end = endmant[ch]; k < end; k += 8) {
      const int32_t p = ch * kBins + k;
      // Bit 7 of each byte set where the width (at most 16) is not 0.
      const uint64_t widths = ac3_load_le64(width + p);
      const uint64_t nonzero = ((widths + 0x7F7F7F7F7F7F7F7Fu) | widths) & 0x8080808080808080u;
      const uint32_t m = ac3_gather_byte_bits(nonzero >> 7);
      for (int32_t i = 0; i < 8; ++i)
        at[count + i] = static_cast<uint16_t>(ac3_set_bit_table.at[m][i] + p);
      count += ac3_set_bit_table.count[m];
    }

  // The pending bits: the top n (0 .. 63) of acc.
  auto n = static_cast<uint32_t>(32 - w->bits_left);
  uint64_t acc = n ? static_cast<uint64_t>(w->acc) << (64 - n) : 0;
  // At most 16 bits for each bin after at most 31 pending bits, plus room
  // for the partial word stored at every step.
  uint8_t scratch[kMaxChannels * kBins * 2 + 16];
  uint8_t *sp = scratch;
  // Appends a code of up to 64 bits: the word from sp is stored at every
  // step, and sp moves on when it is complete.
  const auto put = [&](uint64_t code, uint32_t bits) {
    // Left-aligned (a code of 0 bits is 0, and the shift stays below 64).
    const uint64_t c = code << ((64 - bits) & 63);
    // c >> n, then c << (64 - n) as (c << 1) << (63 - n), 0 for n = 0.
    const uint64_t w0 = acc | (c >> n);
    const uint64_t w1 = (c << 1) << (63 - n);
    store_be64(sp, w0);
    const uint32_t total = n + bits;
    const uint64_t full = total >> 6;  // 0 or 1
    sp += 8 * full;
    acc = w0 ^ ((w0 ^ w1) & (0 - full));
    n = total & 63;
  };
  // Four codes per step (at most 64 bits), merged in pairs first.
  const auto quad = [&](const uint32_t *wd, const uint64_t *v) {
    const uint64_t p01 = (v[0] << wd[1]) | v[1], p23 = (v[2] << wd[3]) | v[3];
    const uint32_t n23 = wd[2] + wd[3];
    put((p01 << n23) | p23, wd[0] + wd[1] + n23);
  };
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t wd[4];
    uint64_t v[4];
    for (int32_t j = 0; j < 4; ++j) {
      wd[j] = width[at[i + j]];
      v[j] = value[at[i + j]];
    }
    quad(wd, v);
  }
  if (i < count) {
    uint32_t wd[4] = {0, 0, 0, 0};
    uint64_t v[4] = {0, 0, 0, 0};
    for (int32_t j = 0; i + j < count; ++j) {
      wd[j] = width[at[i + j]];
      v[j] = value[at[i + j]];
    }
    quad(wd, v);
  }
  // Back to the writer's 32-bit accumulator: a complete half word is stored,
  // the rest stays pending.
  store_be64(sp, acc);
  if (n >= 32) {
    sp += 4;
    acc <<= 32;
    n -= 32;
  }
  const size_t produced = static_cast<size_t>(sp - scratch);
  std::memcpy(w->write_pos, scratch, produced);
  w->write_pos += produced;
  w->acc = n ? static_cast<uint32_t>(acc >> (64 - n)) : 0;
  w->bits_left = 32 - static_cast<int32_t>(n);
}

void ac3_write_block_mantissas(const ac3_mantissa_dsp &dsp, ac3_bit_writer *w,
                               const ac3_mantissa_block &in) {
  alignas(32) uint8_t width[kMaxChannels * kBins];
  alignas(32) uint16_t value[kMaxChannels * kBins];
  dsp.quantise_block(in, width, value);
  dsp.append_mantissas(w, width, value, in.channels, in.endmant);
}

void ac3_mantissa_dsp_init(ac3_mantissa_dsp *dsp, uint32_t cpu_flags) {
  dsp->quantise_block = ac3_quantise_block_c;
  dsp->append_mantissas = ac3_append_mantissas_c;
#if AC3KRN_SIMD_SSE2
  ac3_mantissa_dsp_init_x86(dsp, cpu_flags);
#else
  (void)cpu_flags;
#endif
}
