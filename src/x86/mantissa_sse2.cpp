// The SSE2 form of the mantissa quantiser. The baps of neighbouring bins
// vary too much for a branch per bin to be predicted, so:
// 1. the positions of the block's bins (channel-major, as they are written)
//    are listed by quantiser class, each list in stream order, which is also
//    the order the groups form in;
// 2. each class is quantised by a loop of its own; grouped classes combine
//    consecutive list members, giving the whole code to the first member and
//    width 0 to the others. Bap 0 bins and folded members keep width 0 and
//    value 0.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include <emmintrin.h>

#include <cstring>

#include "bitstream/mantissa.h"
#include "common/bap.h"
#include "x86/dsp_x86.h"
#include "x86/mantissa_x86.h"
#include "x86/sse2.h"

namespace {
// Quantiser classes: bap 0 .. 5 are classes 0 .. 5 (none, and the symmetric
// quantisers of bap 1 .. 5); every bap from 6 on is class 6 (asymmetric).
constexpr int32_t kClasses = 7;

// For each byte value, the positions of its set bits in increasing order
// and their number.
struct SetBitTable {
  uint8_t at[256][8];
  uint8_t count[256];
};
constexpr SetBitTable make_set_bit_table() {
  SetBitTable t{};
  for (int32_t m = 0; m < 256; ++m)
    for (int32_t b = 0, n = 0; b < 8; ++b)
      if (m & (1 << b))
        t.at[m][n++] = static_cast<uint8_t>(b), t.count[m] = static_cast<uint8_t>(n);
  return t;
}
constexpr SetBitTable kSetBits = make_set_bit_table();

// Appends to list (from index at) the positions base + k, k < end, whose bap
// is of class c, in increasing k; returns the new end of the list.
inline int32_t collect_class(const uint8_t *bap, int32_t end, int32_t c, int32_t base,
                             uint16_t *list, int32_t at) {
  const __m128i want = _mm_set1_epi8(static_cast<char>(c));
  const __m128i five = _mm_set1_epi8(5);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t k0 = 0; k0 < end; k0 += 16) {
    const __m128i v = ac3_loadu128(bap + k0);
    // bap >= 6 is class 6; baps are below 16, so the signed compare is safe.
    const __m128i hit = c == 6 ? _mm_cmpgt_epi8(v, five) : _mm_cmpeq_epi8(v, want);
    uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(hit));
    if (end - k0 < 16) mask &= (1u << (end - k0)) - 1u;
    // Most classes are sparse: an empty chunk is the common, well predicted
    // case.
    if (!mask) continue;
    // Without a branch per bin: the offsets of the set bits of each byte of
    // the mask come from a table, all eight are stored and the list grows
    // by the number of bits.
    for (int32_t half = 0; half < 2; ++half) {
      const uint32_t m = (mask >> (8 * half)) & 0xFF;
      const __m128i offsets = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kSetBits.at[m]));
      const __m128i idx = _mm_unpacklo_epi8(offsets, zero);
      const __m128i pos =
          _mm_add_epi16(idx, _mm_set1_epi16(static_cast<int16_t>(base + k0 + 8 * half)));
      ac3_storeu128(list + at, pos);
      at += kSetBits.count[m];
    }
  }
  return at;
}

struct BlockBins {
  const int32_t *coef;  // in.coef[0], rows of kBins per channel
  const uint8_t *bap;   // in.bap[0]
  const int8_t *shift;  // the quantiser shift of each bin
};

template <int32_t Bap>
void quantise_groups(const BlockBins &in, const uint16_t *list, int32_t count, uint8_t *width,
                     uint16_t *value) {
  constexpr int32_t levels = ac3_bap_quantisers[Bap].levels;
  ac3_combine_groups<Bap>(list, count, width, value, [&](int32_t p) {
    return ac3_quantize_symmetric(in.coef[p], levels, in.shift[p]);
  });
}

template <int32_t Bap>
void quantise_single(const BlockBins &in, const uint16_t *list, int32_t count, uint8_t *width,
                     uint16_t *value) {
  constexpr ac3_bap_quantiser q = ac3_bap_quantisers[Bap];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t p = list[i];
    width[p] = q.bits;
    value[p] = static_cast<uint16_t>(ac3_quantize_symmetric(in.coef[p], q.levels, in.shift[p]));
  }
}
}  // namespace

void ac3_mantissa_shifts_sse2(const ac3_mantissa_block &in, int8_t *shift) {
  for (int32_t ch = 0; ch < in.channels; ++ch) {
    const __m128i add = _mm_set1_epi8(static_cast<char>(1 - in.norm_shift[ch]));
    for (int32_t k = 0; k < kBins; k += 16)
      ac3_store128(shift + ch * kBins + k, _mm_add_epi8(ac3_loadu128(in.exp[ch] + k), add));
  }
}

int32_t ac3_list_class_sse2(const ac3_mantissa_block &in, int32_t c, uint16_t *list, int32_t at) {
  for (int32_t ch = 0; ch < in.channels; ++ch)
    at = collect_class(in.bap[ch], in.endmant[ch], c, ch * kBins, list, at);
  return at;
}

void ac3_quantise_block_sse2(const ac3_mantissa_block &in, uint8_t *width, uint16_t *value) {
  alignas(16) int8_t shift[kMaxChannels * kBins];
  ac3_mantissa_shifts_sse2(in, shift);
  const BlockBins bins{in.coef[0], in.bap[0], shift};
  // Eight spare entries: the list stores eight positions at a time.
  uint16_t sorted[kMaxChannels * kBins + 8];
  int32_t start[kClasses + 1];
  int32_t at = 0;
  for (int32_t c = 1; c < kClasses; ++c) {
    start[c] = at;
    at = ac3_list_class_sse2(in, c, sorted, at);
  }
  start[kClasses] = at;
  int32_t count[kClasses];
  for (int32_t c = 1; c < kClasses; ++c) count[c] = start[c + 1] - start[c];

  std::memset(width, 0, static_cast<size_t>(in.channels) * kBins);
  std::memset(value, 0, static_cast<size_t>(in.channels) * kBins * sizeof value[0]);
  quantise_groups<1>(bins, sorted + start[1], count[1], width, value);
  quantise_groups<2>(bins, sorted + start[2], count[2], width, value);
  quantise_single<3>(bins, sorted + start[3], count[3], width, value);
  quantise_groups<4>(bins, sorted + start[4], count[4], width, value);
  quantise_single<5>(bins, sorted + start[5], count[5], width, value);
  for (int32_t i = start[6], e = start[6] + count[6]; i < e; ++i) {
    const int32_t p = sorted[i];
    const int32_t bits = ac3_bap_quantisers[bins.bap[p]].bits;
    width[p] = static_cast<uint8_t>(bits);
    value[p] = static_cast<uint16_t>(ac3_quantize_asymmetric(bins.coef[p], bins.shift[p], bits));
  }
}
#endif
