// The SSE2 form of the pointers of a row at one level of the SNR offset
// search: sixteen bins at a time in bytes.
#include "simd.h"

#if AC3KRN_SIMD_SSE2
#include <emmintrin.h>

#include <cstring>

#include "bitalloc/bit_alloc.h"
#include "bitalloc/tables.h"
#include "x86/dsp_x86.h"
#include "x86/sse2.h"

namespace {
// The first address of each bap value 1 .. 15 in baptab.
struct BapSteps {
  int32_t first[15];
};
constexpr BapSteps build_bap_steps() {
  BapSteps t{};
  for (int32_t a = 1; a < 64; ++a)
    if (baptab[a] != baptab[a - 1]) t.first[baptab[a] - 1] = a;
  return t;
}
constexpr BapSteps kBapSteps = build_bap_steps();
}  // namespace

// Saturating subtractions give the address clamped at 0 (exponents are at
// most 24, so 4 exp fits a byte), and the bap is the number of baptab steps
// at or below the address. Bases outside a byte go to the C form. Whole
// registers of the rows are read; the lanes from end on are not stored.
void ac3_bap_row_sse2(const uint8_t *exp, const uint8_t *drop, int32_t end, int32_t base,
                      uint8_t *bap) {
  if (base < 0 || base > 255) return ac3_bap_row_c(exp, drop, end, base, bap);
  alignas(16) uint8_t row_bap[kBins];
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(base));
  const __m128i a_max = _mm_set1_epi8(63);
  for (int32_t i = 0; i < end; i += 16) {
    const __m128i e = ac3_loadu128(exp + i);
    const __m128i e4 = _mm_add_epi8(_mm_add_epi8(e, e), _mm_add_epi8(e, e));
    const __m128i j = ac3_loadu128(drop + i);
    const __m128i a = _mm_min_epu8(_mm_subs_epu8(_mm_subs_epu8(b0, e4), j), a_max);
    __m128i v = _mm_setzero_si128();
    for (int32_t t = 0; t < 15; ++t) {
      const __m128i below = _mm_set1_epi8(static_cast<char>(kBapSteps.first[t] - 1));
      v = _mm_sub_epi8(v, _mm_cmpgt_epi8(a, below));
    }
    ac3_store128(row_bap + i, v);
  }
  std::memcpy(bap, row_bap, static_cast<size_t>(end));
}
#endif
