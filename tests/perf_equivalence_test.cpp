// The fast forms of the signal path against their straightforward reference
// forms: the same integers and the same bytes on random and adversarial
// inputs, including blocks that make the transform wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "analysis/frame_driver.h"
#include "analysis/mdct.h"
#include "api/handle.h"
#include "api/setup.h"
#include "bitstream/bit_writer.h"
#include "bitstream/mantissa.h"
#include "exponents/exponents.h"

namespace {

// splitmix64: a small deterministic generator, so every failure reproduces.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int32_t range(int32_t lo, int32_t hi) {  // inclusive
    return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  int16_t sample() { return static_cast<int16_t>(next()); }
};

// Kinds of 16-bit material; each fills n values.
using Filler = std::function<void(Rng &, int16_t *, int32_t)>;
struct Kind {
  const char *name;
  Filler fill;
};

const std::vector<Kind> &kinds() {
  static const std::vector<Kind> k = {
      {"uniform",
       [](Rng &r, int16_t *x, int32_t n) {
         for (int32_t i = 0; i < n; ++i) x[i] = r.sample();
       }},
      {"extremes",
       [](Rng &r, int16_t *x, int32_t n) {
         static const int16_t v[4] = {-32768, -32767, 32767, 0};
         for (int32_t i = 0; i < n; ++i) x[i] = v[r.next() & 3];
       }},
      {"alternating_full_scale",
       [](Rng &r, int16_t *x, int32_t n) {
         const int16_t hi = (r.next() & 1) ? 32767 : -32768;
         const int32_t period = 1 + static_cast<int32_t>(r.next() % 4);
         for (int32_t i = 0; i < n; ++i)
           x[i] = ((i / period) & 1) ? static_cast<int16_t>(-1 - hi) : hi;
       }},
      {"quiet",
       [](Rng &r, int16_t *x, int32_t n) {
         for (int32_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(r.range(-3, 3));
       }},
      {"sparse_impulses",
       [](Rng &r, int16_t *x, int32_t n) {
         std::fill(x, x + n, int16_t{0});
         for (int32_t k = r.range(1, 6); k > 0; --k) x[r.range(0, n - 1)] = r.sample();
       }},
      {"tone",
       [](Rng &r, int16_t *x, int32_t n) {
         const double f = r.range(1, 25500) / 100.0, a = r.range(1, 32767);
         const double ph = r.range(0, 628) / 100.0;
         for (int32_t i = 0; i < n; ++i)
           x[i] = static_cast<int16_t>(a * std::cos(2 * 3.141592653589793 * f * i / 512 + ph));
       }},
      {"constant", [](Rng &r, int16_t *x, int32_t n) { std::fill(x, x + n, r.sample()); }},
      {"edges_full_scale",
       // Full scale at the block edges, which fold onto the same bins and
       // overflow 16 bits in the pre-rotation.
       [](Rng &r, int16_t *x, int32_t n) {
         for (int32_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(r.range(-64, 64));
         for (int32_t i = 0; i < n; i += 256) {
           x[i] = (r.next() & 1) ? 32767 : -32767;
           x[i + 255] = (r.next() & 1) ? 32767 : -32767;
         }
       }},
  };
  return k;
}

class TransformEquivalence : public ::testing::Test {};

TEST_F(TransformEquivalence, MatchesReferenceOnEveryKindOfBlock) {
  Rng rng(1);
  int16_t x[512], copy[512];
  int32_t fast[256], ref[256];
  for (const Kind &kind : kinds()) {
    for (int32_t trial = 0; trial < 4000; ++trial) {
      kind.fill(rng, x, 512);
      std::memcpy(copy, x, sizeof x);
      ac3_mdct_forward(x, fast);
      ac3_mdct_forward_reference(x, ref);
      ASSERT_EQ(0, std::memcmp(x, copy, sizeof x)) << kind.name << ": input changed";
      for (int32_t k = 0; k < 256; ++k)
        ASSERT_EQ(fast[k], ref[k]) << kind.name << " trial " << trial << " bin " << k;
    }
  }
}

// The shifted entry point against the reference on the block shifted and
// stored in 16 bits, for every shift, including shifts that wrap samples.
// Every kernel this build and CPU have (SSE2, AVX2), not only the one the
// dispatch picked, on unshifted and shifted blocks.
TEST_F(TransformEquivalence, ShiftedTransformMatchesReferenceOfShiftedBlock) {
  struct Entry {
    const char *name;
    ac3_mdct_kernel kernel;
  };
  std::vector<Entry> kernels = {{"dispatched", ac3_mdct_forward_shifted}};
  if (ac3_mdct_kernel k = ac3_mdct_kernel_sse2()) kernels.push_back({"sse2", k});
  if (ac3_mdct_kernel k = ac3_mdct_kernel_avx2()) kernels.push_back({"avx2", k});
  Rng rng(5);
  int16_t x[512], shifted[512];
  int32_t fast[256], ref[256];
  for (const Entry &e : kernels) {
    for (int32_t shift = 0; shift <= 15; ++shift) {
      for (const Kind &kind : kinds()) {
        for (int32_t trial = 0; trial < (shift == 0 ? 1000 : 60); ++trial) {
          kind.fill(rng, x, 512);
          for (int32_t n = 0; n < 512; ++n)
            shifted[n] = static_cast<int16_t>(static_cast<uint16_t>(x[n]) << shift);
          e.kernel(x, shift, fast);
          ac3_mdct_forward_reference(shifted, ref);
          ASSERT_EQ(0, std::memcmp(fast, ref, sizeof ref))
              << e.name << " " << kind.name << " shift " << shift << " trial " << trial;
        }
      }
    }
  }
}

// The block of the A/52 transform description that wraps in the
// pre-rotation at k = 64: both forms give the wrapped values.
TEST_F(TransformEquivalence, WrapsLikeTheReference) {
  int16_t x[512] = {};
  x[0] = 32767;
  x[255] = x[256] = x[511] = -32767;
  int32_t fast[256], ref[256];
  ac3_mdct_forward(x, fast);
  ac3_mdct_forward_reference(x, ref);
  const int32_t expected[4] = {149, -149, -149, 149};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(ref[k], expected[k]);
    EXPECT_EQ(fast[k], expected[k]);
  }
  EXPECT_EQ(0, std::memcmp(fast, ref, sizeof ref));
}

}  // namespace

namespace {

// A handle whose state the analysis tests drive directly.
struct Handle {
  ac3_krn_handle *h;
  Handle(int32_t rate, int32_t kbps, int32_t channels)
      : h(ac3_Krn_init_encoder(rate, kbps, channels)) {}
  ~Handle() { ac3_Krn_stop_encoder(&h); }
};

struct FrameResult {
  int32_t coef[36][256];
  uint8_t raw_exp[36][256];
  int8_t norm_shift[6][6];
};

// Several frames in a row through both analyses from the same history:
// coefficients, raw exponents, norm shifts and the history left behind
// must agree for every channel count and kind of material.
TEST(AnalysisEquivalence, MatchesReferenceForEveryChannelCount) {
  // Every form this build and CPU have, not only the one chosen.
  struct Entry {
    const char *name;
    ac3_frame_analyser analyse;
  };
  std::vector<Entry> forms = {{"dispatched", ac3_analyse_frame}};
  if (ac3_frame_analyser f = ac3_frame_analyser_sse2()) forms.push_back({"sse2", f});
  if (ac3_frame_analyser f = ac3_frame_analyser_avx2()) forms.push_back({"avx2", f});
  Rng rng(2);
  for (const Entry &form : forms)
    for (int32_t channels = 1; channels <= 6; ++channels) {
      Handle fast(48000, 448, channels), ref(48000, 448, channels);
      ASSERT_NE(fast.h, nullptr);
      ASSERT_NE(ref.h, nullptr);
      std::vector<int16_t> pcm(size_t(1536) * channels);
      for (const Kind &kind : kinds()) {
        for (int32_t frame = 0; frame < 6; ++frame) {
          // Each channel its own kind of block run, so that the channels of a
          // frame differ.
          for (size_t i = 0; i < pcm.size(); i += 512) kind.fill(rng, pcm.data() + i, 512);
          auto a = std::make_unique<FrameResult>();
          auto b = std::make_unique<FrameResult>();
          std::memset(a.get(), 0x55, sizeof *a);
          std::memset(b.get(), 0x55, sizeof *b);
          form.analyse(fast.h->state, pcm.data(), a->coef, a->raw_exp, a->norm_shift);
          ac3_analyse_frame_reference(ref.h->state, pcm.data(), b->coef, b->raw_exp, b->norm_shift);
          for (int32_t blk = 0; blk < 6; ++blk) {
            for (int32_t ch = 0; ch < channels; ++ch) {
              const int32_t row = blk * 6 + ch;
              SCOPED_TRACE(std::string(form.name) + " " + kind.name + " channels " +
                           std::to_string(channels) + " frame " + std::to_string(frame) +
                           " block " + std::to_string(blk) + " channel " + std::to_string(ch));
              ASSERT_EQ(a->norm_shift[blk][ch], b->norm_shift[blk][ch]);
              ASSERT_EQ(0, std::memcmp(a->coef[row], b->coef[row], sizeof a->coef[row]));
              ASSERT_EQ(0, std::memcmp(a->raw_exp[row], b->raw_exp[row], 256));
            }
          }
          ASSERT_EQ(0, std::memcmp(fast.h->state->prev_samples, ref.h->state->prev_samples,
                                   sizeof ref.h->state->prev_samples));
        }
      }
    }
}

}  // namespace

namespace {

// Random block inputs of the mantissa writer that keep its invariants: a
// coefficient at most twice full scale for its exponent (the saturating
// case), zero where the shift would pass 23, and within the transform's
// 17-bit range.
struct MantissaBlock {
  int32_t coef[6][256];
  uint8_t exp[6][256];
  uint8_t bap[6][256];
  int8_t norm_shift[6];
};

enum class BapMix { Uniform, MostlyLow, OneClass, Sparse };

void fill_block(Rng &rng, MantissaBlock &m, BapMix mix) {
  const int32_t one_class = rng.range(0, 15);
  for (int32_t ch = 0; ch < 6; ++ch) {
    m.norm_shift[ch] = static_cast<int8_t>(rng.range(-8, 6));
    for (int32_t k = 0; k < 256; ++k) {
      const int32_t e = rng.range(0, 24);
      m.exp[ch][k] = static_cast<uint8_t>(e);
      const int32_t shift = e - m.norm_shift[ch] + 1;
      int32_t c = 0;
      if (shift <= 23) {
        const int32_t bits = std::min(24 - shift + 1, 17);
        c = bits <= 0 ? 0 : static_cast<int32_t>(rng.next() % (uint64_t(1) << bits));
        if (rng.next() & 1) c = -c;
      }
      m.coef[ch][k] = c;
      int32_t b = 0;
      switch (mix) {
        case BapMix::Uniform:
          b = rng.range(0, 15);
          break;
        case BapMix::MostlyLow:
          b = std::min(rng.range(0, 7), rng.range(0, 7));
          break;
        case BapMix::OneClass:
          b = one_class;
          break;
        case BapMix::Sparse:
          b = rng.range(0, 9) == 0 ? rng.range(1, 15) : 0;
          break;
      }
      m.bap[ch][k] = static_cast<uint8_t>(b);
    }
  }
}

// Both writers start from the same random writer state (a random number
// of pending bits, behind some whole words), write the block, and flush:
// the bytes and the writer state must agree.
TEST(MantissaEquivalence, MatchesReferenceForEveryMixAndWriterState) {
  Rng rng(3);
  const BapMix mixes[] = {BapMix::Uniform, BapMix::MostlyLow, BapMix::OneClass, BapMix::Sparse};
  auto m = std::make_unique<MantissaBlock>();
  // Every writer this build and CPU have, not only the one chosen.
  struct Entry {
    const char *name;
    ac3_mantissa_writer writer;
  };
  std::vector<Entry> writers = {{"dispatched", ac3_write_block_mantissas},
                                {"lists", ac3_mantissa_writer_lists()}};
  if (ac3_mantissa_writer w = ac3_mantissa_writer_avx2()) writers.push_back({"avx2", w});
  for (const Entry &e : writers)
    for (int32_t channels = 1; channels <= 6; ++channels) {
      Handle fast(48000, 640, channels), ref(48000, 640, channels);
      ASSERT_NE(fast.h, nullptr);
      for (BapMix mix : mixes) {
        for (int32_t trial = 0; trial < 150; ++trial) {
          fill_block(rng, *m, mix);
          std::vector<uint8_t> out_fast(AC3_KRN_MAX_FRAME_BYTES * 2, 0xAA), out_ref = out_fast;
          ac3_bit_writer *wf = &fast.h->state->writer, *wr = &ref.h->state->writer;
          ac3_bw_start(wf, out_fast.data(), static_cast<int32_t>(out_fast.size()));
          ac3_bw_start(wr, out_ref.data(), static_cast<int32_t>(out_ref.size()));
          for (int32_t lead = rng.range(0, 40); lead > 0; --lead) {
            const int32_t n = rng.range(1, 16);
            const uint32_t v = static_cast<uint32_t>(rng.next()) & ((1u << n) - 1);
            ac3_bw_put(wf, n, v);
            ac3_bw_put(wr, n, v);
          }
          e.writer(fast.h->state, m->exp, m->bap, m->coef, m->norm_shift);
          ac3_write_block_mantissas_reference(ref.h->state, m->exp, m->bap, m->coef, m->norm_shift);
          ASSERT_EQ(wf->bits_left, wr->bits_left)
              << e.name << " channels " << channels << " trial " << trial;
          ASSERT_EQ(wf->write_pos - wf->buf_start, wr->write_pos - wr->buf_start);
          ac3_bw_flush(wf);
          ac3_bw_flush(wr);
          const auto diff = std::mismatch(out_fast.begin(), out_fast.end(), out_ref.begin());
          ASSERT_TRUE(diff.first == out_fast.end())
              << e.name << " channels " << channels << " trial " << trial
              << ": first difference at byte " << (diff.first - out_fast.begin()) << " of "
              << (wr->write_pos - wr->buf_start);
        }
      }
    }
}

}  // namespace

namespace {

// Whole frames: the fast driver against the one made only of reference
// stages, on streams of every kind of material, for every channel count and
// the three sample-rate families, frame after frame so that the overlap
// history and the search's starting offset carry over.
TEST(FrameEquivalence, FastFramesMatchReferenceFrames) {
  struct Case {
    int32_t rate, kbps;
  };
  const Case cases[] = {{48000, 448}, {48000, 96}, {44100, 192},
                        {32000, 640}, {24000, 64}, {11025, 16}};
  Rng rng(4);
  for (const Case &c : cases) {
    for (int32_t channels = 1; channels <= 6; ++channels) {
      Handle fast(c.rate, c.kbps, channels), ref(c.rate, c.kbps, channels);
      ASSERT_NE(fast.h, nullptr);
      std::vector<int16_t> pcm(size_t(1536) * channels);
      uint8_t a[AC3_KRN_MAX_FRAME_BYTES], b[AC3_KRN_MAX_FRAME_BYTES];
      for (const Kind &kind : kinds()) {
        for (int32_t frame = 0; frame < 2; ++frame) {
          for (size_t i = 0; i < pcm.size(); i += 512) kind.fill(rng, pcm.data() + i, 512);
          std::memset(a, 0, sizeof a);
          std::memset(b, 0, sizeof b);
          const int32_t na = ac3_encode_sync_frame(fast.h, a, sizeof a, pcm.data());
          const int32_t nb = ac3_encode_sync_frame_reference(ref.h, b, sizeof b, pcm.data());
          SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(c.rate) + " Hz " +
                       std::to_string(c.kbps) + " kbit/s, " + std::to_string(channels) +
                       " channels, frame " + std::to_string(frame));
          ASSERT_EQ(na, nb);
          ASSERT_EQ(0, std::memcmp(a, b, sizeof a));
        }
      }
    }
  }
}

}  // namespace

namespace {

// The exponent stage on raw exponent rows of every shape: random, smooth
// with small steps (runs reused across blocks), steep ramps that the
// differential limits must cut, constant rows at the extremes, and rows that
// differ only beyond endmant. Strategies, coded rows (whole rows, to see
// that nothing outside the groups is written), merged raw rows and bits
// must agree.
TEST(ExponentEquivalence, MatchesReferenceOnEveryRowShape) {
  Rng rng(6);
  struct Rows {
    uint8_t raw[36][256];
    uint8_t coded[36][256];
    uint8_t expstr[6][6];
  };
  auto a = std::make_unique<Rows>(), b = std::make_unique<Rows>();
  for (int32_t trial = 0; trial < 3000; ++trial) {
    const int32_t shape = trial % 6;
    // Any end up to 244, where the D45 groups still end inside the row.
    const int32_t endmant = trial % 7 == 0 ? 7 : trial % 11 == 0 ? rng.range(1, 244) : 223;
    const int lfe = endmant == 7 && (trial & 1);
    for (int32_t blk = 0; blk < 6; ++blk) {
      uint8_t *row = a->raw[blk * 6];
      int32_t level = rng.range(0, 24);
      for (int32_t k = 0; k < 256; ++k) {
        int32_t v = 0;
        switch (shape) {
          case 0:
            v = rng.range(0, 24);
            break;
          case 1:
            level = std::clamp(level + rng.range(-1, 1), 0, 24);
            v = level;
            break;
          case 2:
            v = (k / rng.range(1, 9)) % 2 ? 24 : 0;
            break;
          case 3:
            v = blk == 0 || rng.range(0, 3) ? level : rng.range(0, 24);
            break;
          case 4:
            v = trial & 1 ? 24 : 0;
            break;
          default:
            v = k < endmant ? level : rng.range(0, 24);
            break;
        }
        row[k] = static_cast<uint8_t>(v);
      }
    }
    std::memcpy(b->raw, a->raw, sizeof a->raw);
    std::memset(a->coded, 0xEE, sizeof a->coded);
    std::memset(b->coded, 0xEE, sizeof b->coded);
    std::memset(a->expstr, 0xEE, sizeof a->expstr);
    std::memset(b->expstr, 0xEE, sizeof b->expstr);
    const int32_t bits_a = ac3_exponent_stage(a->expstr, a->raw, a->coded, 0, lfe, endmant);
    const int32_t bits_b =
        ac3_exponent_stage_reference(b->expstr, b->raw, b->coded, 0, lfe, endmant);
    SCOPED_TRACE("trial " + std::to_string(trial) + " shape " + std::to_string(shape) +
                 " endmant " + std::to_string(endmant));
    ASSERT_EQ(bits_a, bits_b);
    ASSERT_EQ(0, std::memcmp(a->expstr, b->expstr, sizeof a->expstr));
    ASSERT_EQ(0, std::memcmp(a->coded, b->coded, sizeof a->coded));
    ASSERT_EQ(0, std::memcmp(a->raw, b->raw, sizeof a->raw));
  }
}

}  // namespace
