#include "bitstream/mantissa.h"

#include <algorithm>
#include <cstring>

#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include <emmintrin.h>
#endif
// The AVX2 writer is compiled for that target alone and chosen at run time.
#if AC3KRN_SIMD_AVX2
#define AC3KRN_MANTISSA_AVX2 1
#include <immintrin.h>
#else
#define AC3KRN_MANTISSA_AVX2 0
#endif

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

// The fast writers make the same codes as the reference with little
// branching, because the baps of neighbouring bins vary too much for a
// branch per bin to be predicted:
// 1. The positions of the block's bins (channel-major, as they are written)
//    are listed by quantiser class, each list in stream order, which is
//    also the order the reference forms its groups in.
// 2. Each class is quantised by a loop of its own. Grouped classes combine
//    consecutive list members and give the whole code to the first member
//    and width 0 to the others; bap 0 bins and folded members keep width 0
//    and value 0. (With AVX2, every bin is quantised at once instead and
//    only the grouped classes are listed, to combine their groups.)
// 3. One pass in stream order appends all widths and values, two bins at a
//    time, with a 64-bit accumulator that stores a 32-bit word at every
//    step (into a scratch buffer, so a partial word never lands in the
//    caller's frame) and only advances when the word is complete; the
//    complete words go out after each channel. The
//    writer's state is taken over at the start and handed back at the end.
namespace {
// Quantiser classes: bap 0 .. 5 are classes 0 .. 5 (none, and the symmetric
// quantisers of bap 1 .. 5); every bap from 6 on is class 6 (asymmetric).
constexpr int32_t kClasses = 7;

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

#if AC3KRN_SIMD_SSE2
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
#endif

// Appends to list (from index at) the positions base + k, k < end, whose bap
// is of class c, in increasing k; returns the new end of the list.
inline int32_t collect_class(const uint8_t *bap, int32_t end, int32_t c, int32_t base,
                             uint16_t *list, int32_t at) {
#if AC3KRN_SIMD_SSE2
  const __m128i want = _mm_set1_epi8(static_cast<char>(c));
  const __m128i five = _mm_set1_epi8(5);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t k0 = 0; k0 < end; k0 += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bap + k0));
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
      _mm_storeu_si128(reinterpret_cast<__m128i *>(list + at), pos);
      at += kSetBits.count[m];
    }
  }
#else
  for (int32_t k = 0; k < end; ++k)
    if (std::min<int32_t>(bap[k], 6) == c) list[at++] = static_cast<uint16_t>(base + k);
#endif
  return at;
}

struct BlockBins {
  const int32_t *coef;  // coef_block[0], rows of 256 per channel
  const uint8_t *bap;   // bap_block[0]
  const int8_t *shift;  // the quantiser shift exp - norm_shift + 1 of each bin
  int32_t shift_of(int32_t pos) const { return shift[pos]; }
};

// Groups of Size members of a symmetric class: the code
// sum mul[i] * q_i, missing members of a last partial group counting 0.
template <int32_t Levels, int32_t Size, int32_t Width>
void quantise_groups(const BlockBins &in, const uint16_t *list, int32_t count, uint8_t *width,
                     uint16_t *value) {
  constexpr int32_t m0 = Size == 3 ? Levels * Levels : Levels;
  constexpr int32_t m1 = Size == 3 ? Levels : 1;
  for (int32_t i = 0; i < count; i += Size) {
    const int32_t first = list[i];
    int32_t code = m0 * ac3_quantize_symmetric(in.coef[first], Levels, in.shift_of(first));
    if (i + 1 < count) {
      const int32_t p = list[i + 1];
      code += m1 * ac3_quantize_symmetric(in.coef[p], Levels, in.shift_of(p));
    }
    if (Size == 3 && i + 2 < count) {
      const int32_t p = list[i + 2];
      code += ac3_quantize_symmetric(in.coef[p], Levels, in.shift_of(p));
    }
    width[first] = Width;
    value[first] = static_cast<uint16_t>(code);
  }
}

template <int32_t Levels, int32_t Width>
void quantise_single(const BlockBins &in, const uint16_t *list, int32_t count, uint8_t *width,
                     uint16_t *value) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t p = list[i];
    width[p] = Width;
    value[p] = static_cast<uint16_t>(ac3_quantize_symmetric(in.coef[p], Levels, in.shift_of(p)));
  }
}
}  // namespace

namespace {
// The quantiser shift of every bin, exp - norm_shift + 1 (-5 .. 33).
void compute_shifts(int32_t channels, const uint8_t (*coded_exp_block)[256],
                    const int8_t *norm_shift_row, int8_t *shift) {
  for (int32_t ch = 0; ch < channels; ++ch) {
    const uint8_t *exp = coded_exp_block[ch];
    const int32_t offset = 1 - norm_shift_row[ch];
    int8_t *out = shift + ch * 256;
#if AC3KRN_SIMD_SSE2
    const __m128i add = _mm_set1_epi8(static_cast<char>(offset));
    for (int32_t k = 0; k < 256; k += 16)
      _mm_store_si128(
          reinterpret_cast<__m128i *>(out + k),
          _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(exp + k)), add));
#else
    for (int32_t k = 0; k < 256; ++k) out[k] = static_cast<int8_t>(exp[k] + offset);
#endif
  }
}

// Lists the positions of class c of every channel, in stream order, at
// list + at; returns the new end.
int32_t collect(const ac3_encoder_state *s, const uint8_t (*bap_block)[256], int32_t c,
                uint16_t *list, int32_t at) {
  for (int32_t ch = 0; ch < s->total_channels; ++ch)
    at = collect_class(bap_block[ch], s->endmant[ch], c, ch * 256, list, at);
  return at;
}

// Steps 1 and 2 with a list and a quantising loop for every class. Widths
// and values start at zero, which is what bap 0 bins and folded group
// members keep.
void quantise_by_class(const ac3_encoder_state *s, const BlockBins &in,
                       const uint8_t (*bap_block)[256], uint8_t *width, uint16_t *value) {
  const int32_t channels = s->total_channels;
  // Eight spare entries: the list stores eight positions at a time.
  uint16_t sorted[6 * 256 + 8];
  int32_t start[kClasses + 1];
  int32_t at = 0;
  for (int32_t c = 1; c < kClasses; ++c) {
    start[c] = at;
    at = collect(s, bap_block, c, sorted, at);
  }
  start[kClasses] = at;
  int32_t count[kClasses];
  for (int32_t c = 1; c < kClasses; ++c) count[c] = start[c + 1] - start[c];

  std::memset(width, 0, static_cast<size_t>(channels) * 256);
  std::memset(value, 0, static_cast<size_t>(channels) * 256 * sizeof value[0]);
  quantise_groups<3, 3, 5>(in, sorted + start[1], count[1], width, value);
  quantise_groups<5, 3, 7>(in, sorted + start[2], count[2], width, value);
  quantise_single<7, 3>(in, sorted + start[3], count[3], width, value);
  quantise_groups<11, 2, 7>(in, sorted + start[4], count[4], width, value);
  quantise_single<15, 4>(in, sorted + start[5], count[5], width, value);
  for (int32_t i = start[6], e = start[6] + count[6]; i < e; ++i) {
    const int32_t p = sorted[i];
    const int32_t bits = kWidth[in.bap[p]];
    width[p] = static_cast<uint8_t>(bits);
    value[p] = static_cast<uint16_t>(ac3_quantize_asymmetric(in.coef[p], in.shift_of(p), bits));
  }
}

// Step 3: appends the widths and values of the block in stream order and
// hands the writer state back. n pending bits sit at the top of hi.
void append(ac3_encoder_state *s, const uint8_t *width, const uint16_t *value) {
  ac3_bit_writer *w = &s->writer;
  int32_t n = 32 - w->bits_left;
  uint64_t hi = n ? static_cast<uint64_t>(w->acc & ((1u << n) - 1u)) << (64 - n) : 0;
  // The complete words of each channel go out after the channel: one
  // channel is at most 256 bins of 16 bits after at most 31 pending bits
  // (128 words), plus room for the partial word stored at every step.
  uint8_t scratch[512 + 8];
  uint8_t *sp = scratch;
  for (int32_t ch = 0; ch < s->total_channels; ++ch) {
    const uint8_t *wd = width + ch * 256;
    const uint16_t *val = value + ch * 256;
    // Two bins per step (at most 32 bits), which halves the chain of
    // dependent steps; an odd end takes the zero width of the bin after it.
    for (int32_t k = 0, end = s->endmant[ch]; k < end; k += 2) {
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

// The frame of both writers: the quantiser shifts of the block, the widths
// and values that quantise fills (with one spare zero bin at the end for the
// pairs of the last channel), then the appending pass.
template <typename Quantise>
void write_block(ac3_encoder_state *s, const uint8_t (*coded_exp_block)[256],
                 const uint8_t (*bap_block)[256], const int32_t (*coef_block)[256],
                 const int8_t *norm_shift_row, Quantise &&quantise) {
  alignas(16) int8_t shift[6 * 256];
  compute_shifts(s->total_channels, coded_exp_block, norm_shift_row, shift);
  const BlockBins in{coef_block[0], bap_block[0], shift};
  uint8_t width[6 * 256 + 1];
  uint16_t value[6 * 256 + 1];
  width[s->total_channels * 256] = 0;
  value[s->total_channels * 256] = 0;
  quantise(in, width, value);
  append(s, width, value);
}

void writer_lists(ac3_encoder_state *s, const uint8_t (*coded_exp_block)[256],
                  const uint8_t (*bap_block)[256], const int32_t (*coef_block)[256],
                  const int8_t *norm_shift_row) {
  write_block(s, coded_exp_block, bap_block, coef_block, norm_shift_row,
              [&](const BlockBins &in, uint8_t *width, uint16_t *value) {
                quantise_by_class(s, in, bap_block, width, value);
              });
}

#if AC3KRN_MANTISSA_AVX2
#define AC3_AVX2 __attribute__((target("avx2")))
// Step 2 for every bin at once, eight per AVX2 register: the symmetric code
// of bap 1 .. 5 and the asymmetric code of bap 6 .. 15 are both formed with
// the per-lane shifts of AVX2 (the same shifts, clamps and wraps as the
// scalar quantisers) and the one the bap selects is kept. Bap 3, 5 and 6 ..
// 15 get their width at once; the grouped baps 1, 2 and 4 keep their
// symmetric code with width 0 until their groups are combined. Bins from
// endmant on get width and value 0.
AC3_AVX2 void quantise_all_avx2(const ac3_encoder_state *s, const BlockBins &in, uint8_t *width,
                                uint16_t *value) {
  const __m256i levels = _mm256_setr_epi32(0, 3, 5, 7, 11, 15, 0, 0);
  const __m256i halves = _mm256_setr_epi32(0, 1, 2, 3, 5, 7, 0, 0);  // (levels - 1) / 2
  const __m256i width_lo = _mm256_setr_epi32(0, 5, 7, 3, 7, 4, 5, 6);
  const __m256i width_hi = _mm256_setr_epi32(7, 8, 9, 10, 11, 12, 14, 16);
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i c31 = _mm256_set1_epi32(31), five = _mm256_set1_epi32(5);
  const __m256i seven = _mm256_set1_epi32(7), three = _mm256_set1_epi32(3);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int32_t ch = 0; ch < s->total_channels; ++ch) {
    const int32_t end = s->endmant[ch];
    for (int32_t k0 = 0; k0 < end; k0 += 8) {
      const int32_t p = ch * 256 + k0;
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in.coef + p));
      const __m256i sh =
          _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in.shift + p)));
      const __m256i b =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in.bap + p)));
      // Symmetric: x = |c| * 2^s (shift counts clamped to 31 as scale()
      // does), t = min(((x * levels >> 24) + 1) >> 1, (levels - 1) / 2).
      const __m256i bi = _mm256_min_epu32(b, seven);
      const __m256i lv = _mm256_permutevar8x32_epi32(levels, bi);
      const __m256i hv = _mm256_permutevar8x32_epi32(halves, bi);
      const __m256i left = _mm256_min_epi32(_mm256_max_epi32(sh, zero), c31);
      const __m256i right =
          _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(zero, sh), zero), c31);
      const __m256i x = _mm256_srlv_epi32(_mm256_sllv_epi32(_mm256_abs_epi32(c), left), right);
      __m256i t = _mm256_srai_epi32(_mm256_mullo_epi32(x, lv), 24);
      t = _mm256_min_epi32(_mm256_srai_epi32(_mm256_add_epi32(t, one), 1), hv);
      const __m256i sign = _mm256_srai_epi32(c, 31);
      const __m256i q = _mm256_add_epi32(hv, _mm256_sub_epi32(_mm256_xor_si256(t, sign), sign));
      // Asymmetric: x = c * 2^(s + bits - 24), v = clamp((x + 1) >> 1).
      const __m256i wv = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(width_lo, b),
                                            _mm256_permutevar8x32_epi32(width_hi, b),
                                            _mm256_cmpgt_epi32(b, seven));
      const __m256i k = _mm256_add_epi32(sh, _mm256_sub_epi32(wv, _mm256_set1_epi32(24)));
      const __m256i kl = _mm256_min_epi32(_mm256_max_epi32(k, zero), c31);
      const __m256i kr = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(zero, k), zero), c31);
      const __m256i x2 = _mm256_srav_epi32(_mm256_sllv_epi32(c, kl), kr);
      const __m256i half = _mm256_sllv_epi32(one, _mm256_sub_epi32(wv, one));
      __m256i v = _mm256_srai_epi32(_mm256_add_epi32(x2, one), 1);
      v = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_sub_epi32(zero, half)),
                           _mm256_sub_epi32(half, one));
      v = _mm256_and_si256(v, _mm256_sub_epi32(_mm256_add_epi32(half, half), one));
      const __m256i asym = _mm256_cmpgt_epi32(b, five);
      const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(end - k0), lane);
      const __m256i val = _mm256_and_si256(_mm256_blendv_epi8(q, v, asym), inside);
      const __m256i now = _mm256_or_si256(
          asym, _mm256_or_si256(_mm256_cmpeq_epi32(b, three), _mm256_cmpeq_epi32(b, five)));
      const __m256i wd = _mm256_and_si256(wv, _mm256_and_si256(now, inside));
      // Eight 16-bit values and eight bytes (packing works within halves).
      const __m256i v16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(val, val), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(value + p), _mm256_castsi256_si128(v16));
      const __m256i w16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(wd, wd), 0x08);
      const __m128i w8 = _mm_packus_epi16(_mm256_castsi256_si128(w16), _mm256_castsi256_si128(w16));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(width + p), w8);
    }
  }
}
#undef AC3_AVX2

// Combines the symmetric codes of consecutive list members into the group
// code at the first member (width Width); the others get value 0.
template <int32_t Levels, int32_t Size, int32_t Width>
void combine_groups(const uint16_t *list, int32_t count, uint8_t *width, uint16_t *value) {
  constexpr int32_t m0 = Size == 3 ? Levels * Levels : Levels;
  constexpr int32_t m1 = Size == 3 ? Levels : 1;
  for (int32_t i = 0; i < count; i += Size) {
    const int32_t first = list[i];
    int32_t code = m0 * value[first];
    if (i + 1 < count) {
      const int32_t p = list[i + 1];
      code += m1 * value[p];
      value[p] = 0;
    }
    if (Size == 3 && i + 2 < count) {
      const int32_t p = list[i + 2];
      code += value[p];
      value[p] = 0;
    }
    width[first] = Width;
    value[first] = static_cast<uint16_t>(code);
  }
}

void writer_avx2(ac3_encoder_state *s, const uint8_t (*coded_exp_block)[256],
                 const uint8_t (*bap_block)[256], const int32_t (*coef_block)[256],
                 const int8_t *norm_shift_row) {
  write_block(s, coded_exp_block, bap_block, coef_block, norm_shift_row,
              [&](const BlockBins &in, uint8_t *width, uint16_t *value) {
                quantise_all_avx2(s, in, width, value);
                // Only the grouped classes need lists.
                uint16_t list[6 * 256 + 8];
                const int32_t n1 = collect(s, bap_block, 1, list, 0);
                combine_groups<3, 3, 5>(list, n1, width, value);
                const int32_t n2 = collect(s, bap_block, 2, list, 0);
                combine_groups<5, 3, 7>(list, n2, width, value);
                const int32_t n4 = collect(s, bap_block, 4, list, 0);
                combine_groups<11, 2, 7>(list, n4, width, value);
              });
}
#endif

#if AC3KRN_MANTISSA_AVX2
bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

// The writer of this CPU, chosen once when the library is loaded.
const ac3_mantissa_writer g_writer = [] {
#if AC3KRN_MANTISSA_AVX2
  if (cpu_has_avx2()) return static_cast<ac3_mantissa_writer>(writer_avx2);
#endif
  return static_cast<ac3_mantissa_writer>(writer_lists);
}();
}  // namespace

ac3_mantissa_writer ac3_mantissa_writer_lists() { return writer_lists; }

ac3_mantissa_writer ac3_mantissa_writer_avx2() {
#if AC3KRN_MANTISSA_AVX2
  if (cpu_has_avx2()) return writer_avx2;
#endif
  return nullptr;
}

void ac3_write_block_mantissas(ac3_encoder_state *s, const uint8_t (*coded_exp_block)[256],
                               const uint8_t (*bap_block)[256], const int32_t (*coef_block)[256],
                               const int8_t *norm_shift_row) {
  g_writer(s, coded_exp_block, bap_block, coef_block, norm_shift_row);
}
