#include "bitstream/mantissa.h"

#include <cstring>

#include "common/bap.h"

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
// The four bytes of v, most significant first, whatever the host's byte order.
inline void store_be32(uint8_t *p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  const uint32_t be = v;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint32_t be = __builtin_bswap32(v);
#else
  const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  uint32_t be;
  std::memcpy(&be, bytes, 4);
#endif
  std::memcpy(p, &be, 4);
}
}  // namespace

// Two bins per step (at most 32 bits), which halves the chain of dependent
// steps, with a 64-bit accumulator whose top n bits are pending: it stores
// a 32-bit word at every step (into a scratch buffer, so a partial word
// never lands in the caller's frame) and only advances when the word is
// complete; the complete words go out after each channel. The writer's
// state is taken over at the start and handed back at the end.
void ac3_append_mantissas(ac3_bit_writer *w, const uint8_t *width, const uint16_t *value,
                          int32_t channels, const int32_t *endmant) {
  int32_t n = 32 - w->bits_left;
  uint64_t hi = n ? static_cast<uint64_t>(w->acc & ((1u << n) - 1u)) << (64 - n) : 0;
  // One channel is at most 256 bins of 16 bits after at most 31 pending bits
  // (128 words), plus room for the partial word stored at every step.
  uint8_t scratch[512 + 8];
  uint8_t *sp = scratch;
  for (int32_t ch = 0; ch < channels; ++ch) {
    const uint8_t *wd = width + ch * kBins;
    const uint16_t *val = value + ch * kBins;
    // An odd end takes the zero width of the bin after it, which lies in the
    // row span.
    for (int32_t k = 0, end = endmant[ch]; k < end; k += 2) {
      const int32_t w1 = wd[k + 1];
      const int32_t bits = wd[k] + w1;
      const uint64_t pair = (static_cast<uint64_t>(val[k]) << w1) | val[k + 1];
      // Width 0 (with value 0) adds nothing; n + bits <= 63 keeps the shift
      // defined.
      hi |= (pair << (63 - n - bits)) << 1;
      n += bits;
      store_be32(sp, static_cast<uint32_t>(hi >> 32));
      const int32_t full = n >> 5;  // 0 or 1
      sp += 4 * full;
      hi <<= 32 * full;
      n &= 31;
    }
    const size_t produced = static_cast<size_t>(sp - scratch);
    std::memcpy(w->write_pos, scratch, produced);
    w->write_pos += produced;
    sp = scratch;
  }
  w->acc = n ? static_cast<uint32_t>(hi >> (64 - n)) : 0;
  w->bits_left = 32 - n;
}

void ac3_write_block_mantissas(const ac3_mantissa_dsp &dsp, ac3_bit_writer *w,
                               const ac3_mantissa_block &in) {
  alignas(32) uint8_t width[kMaxChannels * kBins];
  alignas(32) uint16_t value[kMaxChannels * kBins];
  dsp.quantise(in, width, value);
  dsp.append(w, width, value, in.channels, in.endmant);
}
