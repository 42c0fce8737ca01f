// SPDX-License-Identifier: BSD-2-Clause
// Sync frame syntax: the header bytes of whole encoded frames, and frames
// written by the emitters read back field by field the way an A/52 decoder
// reads them, so a field that is missing, extra or out of order shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "api/handle.h"
#include "bitstream/bit_writer.h"
#include "bitstream/crc.h"
#include "bitstream/frame_syntax.h"
#include "cpu_levels.h"
#include "encoder/encoder.h"
#include "exponents/exponents.h"
#include "stream_bits.h"

namespace {

using stream_bits::BitReader;

// ---------------------------------------------------------- header bytes

struct HeaderCase {
  int rate, kbps, channels;
  // The fields pack from the top bit down, without regard to byte edges. For 192 kbit/s stereo,
  // 0x14 is fscod 0 with frmsizecod 20, 0x40 is bsid 8 with bsmod 0, and 0x43 0xE1 holds acmod 2,
  // dsurmod 0, lfeon 0, dialnorm 31 across the two bytes, four zero flags and origbs 1.
  std::vector<uint8_t> after_crc1;  // bytes 4 .. 7
  // Its length depends on how many optional mix fields came before: stereo has 3 bits left, 5.1
  // has 5 and mono has 1.
  std::string next_bits;            // the bits that follow, up to addbsie
};

// The rates below 32000 Hz keep the fscod of the full rate they derive from and raise bsid
// instead: 24000 Hz has fscod 0 with bsid 9 (0x48), 8000 Hz has fscod 2 with bsid 10 (0x50).
const HeaderCase kHeaders[] = {
    {48000, 192, 2, {0x14, 0x40, 0x43, 0xE1}, "000"},
    {48000, 448, 6, {0x1E, 0x40, 0xEB, 0xF8}, "01000"},
    {44100, 192, 2, {0x54, 0x40, 0x43, 0xE1}, "000"},
    {32000, 96, 1, {0x8C, 0x40, 0x2F, 0x84}, "0"},
    {24000, 96, 3, {0x14, 0x48, 0x6B, 0xE1}, "000"},
    {22050, 80, 5, {0x52, 0x48, 0xEA, 0xF8}, "01000"},
    {8000, 40, 4, {0x92, 0x50, 0xCB, 0xE1}, "000"},
};

TEST(FrameHeader, SyncinfoAndBsiBytes) {
  for (const HeaderCase &c : kHeaders) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.kbps) + " kbit/s " +
                 std::to_string(c.channels) + " ch");
    ac3_krn_handle *h = ac3_Krn_init_encoder(c.rate, c.kbps, c.channels);
    ASSERT_NE(h, nullptr);
    const std::vector<int16_t> silence(size_t(1536) * size_t(c.channels), 0);
    uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
    ASSERT_GT(ac3_Krn_encode_frame(h, out, sizeof out, silence.data()), 0);
    ac3_Krn_stop_encoder(&h);
    EXPECT_EQ(out[0], 0x0B);
    EXPECT_EQ(out[1], 0x77);
    EXPECT_EQ(std::vector<uint8_t>(out + 4, out + 8), c.after_crc1);
    BitReader r(out);
    // Bit 64 is the start of byte 8, right after the four bytes compared above.
    r.pos = 64;
    std::string bits;
    for (size_t i = 0; i < c.next_bits.size(); ++i) bits += char('0' + r.get(1));
    EXPECT_EQ(bits, c.next_bits);
  }
}

// ---------------------------------------------------------- whole frames

// What the reader found in bsi.
struct Bsi {
  uint32_t fscod, frmsizecod, bsid, bsmod, acmod, lfeon;
  // Set when the reader consumed the field, which acmod alone decides; the test compares them with
  // the flags of its SyntaxCase.
  bool has_cmixlev = false, has_surmixlev = false, has_dsurmod = false;
};

Bsi read_bsi(BitReader &r) {
  Bsi b{};
  EXPECT_EQ(r.get(16), 0x0B77u);
  // Read only to move past it; the value is not checked here.
  r.get(16);  // crc1
  b.fscod = r.get(2);
  b.frmsizecod = r.get(6);
  b.bsid = r.get(5);
  b.bsmod = r.get(3);
  b.acmod = r.get(3);
  // Odd modes have a centre channel, but mode 1 is the centre alone with nothing to mix it into.
  // Mode 7 therefore reads both mix levels, mode 3 only this one and mode 6 only the surround one.
  if ((b.acmod & 1) && b.acmod != 1) {
    b.has_cmixlev = true;
    EXPECT_EQ(r.get(2), 1u);  // cmixlev -3 dB
  }
  if (b.acmod & 4) {
    b.has_surmixlev = true;
    EXPECT_EQ(r.get(2), 1u);  // surmixlev -6 dB
  }
  if (b.acmod == 2) {
    b.has_dsurmod = true;
    EXPECT_EQ(r.get(2), 0u);
  }
  b.lfeon = r.get(1);
  EXPECT_EQ(r.get(5), 31u);  // dialnorm
  EXPECT_EQ(r.get(1), 0u);   // compre
  EXPECT_EQ(r.get(1), 0u);   // langcode
  EXPECT_EQ(r.get(1), 0u);   // audprodie
  EXPECT_EQ(r.get(1), 0u);   // copyrightb
  EXPECT_EQ(r.get(1), 1u);   // origbs
  EXPECT_EQ(r.get(1), 0u);   // timecod1e
  EXPECT_EQ(r.get(1), 0u);   // timecod2e
  EXPECT_EQ(r.get(1), 0u);   // addbsie
  return b;
}

// Expands one channel's exponents as a decoder does: absolute first value,
// then groups of three differentials, each applied to h bins.
std::vector<int> read_exponents(BitReader &r, int groups, int h) {
  // The absolute value belongs to bin 0 and the groups start at bin 1, so the result holds 1 + 3 *
  // groups * h entries, which can run past the channel's last coded bin.
  std::vector<int> e{int(r.get(4))};
  int prev = e[0];
  for (int g = 0; g < groups; ++g) {
    const int m = int(r.get(7));
    // A group is 25 * (d0 + 2) + 5 * (d1 + 2) + (d2 + 2), at most 124, though seven bits could
    // hold 127. For example, 67 unpacks to 0, +1, 0.
    EXPECT_LT(m, 125);
    const int d[3] = {m / 25 - 2, m % 25 / 5 - 2, m % 5 - 2};
    for (int j = 0; j < 3; ++j) {
      prev += d[j];
      for (int k = 0; k < h; ++k) e.push_back(prev);
    }
  }
  return e;
}

// The 36 rows are indexed block * 6 + channel, while expstr and norm_shift use [block][channel].
// The LFE has index 5.
struct FrameInput {
  uint8_t expstr[6][6]{};
  uint8_t coded_exp[36][256]{};
  uint8_t bap[36][256]{};  // all 0: no mantissas
  int32_t coef[36][256]{};
  int8_t norm_shift[6][6]{};
};

// Strategies by block for up to five full-bandwidth channels, block 0 never
// reuse; and for the LFE (D15 or reuse).
constexpr uint8_t kFullStrategies[6][5] = {
    {1, 2, 3, 1, 2}, {0, 3, 0, 2, 0}, {2, 0, 0, 3, 1},
    {0, 0, 1, 0, 3}, {3, 1, 0, 0, 0}, {0, 2, 2, 1, 0},
};
// The frame carries the LFE strategy in a single bit, so only 0 and 1 can appear here.
constexpr uint8_t kLfeStrategies[6] = {1, 0, 0, 1, 0, 1};

struct SyntaxCase {
  int channels;
  uint32_t acmod;
  bool cmixlev, surmixlev, dsurmod;
};

const SyntaxCase kSyntax[] = {
    {1, 1, false, false, false}, {2, 2, false, false, true}, {3, 3, true, false, false},
    {4, 6, false, true, false},  {5, 7, true, true, false},  {6, 7, true, true, false},
};

class WholeFrame : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(WholeFrame, ReadsBackFieldByField) {
  const SyntaxCase &c = GetParam();
  ac3_krn_handle *h = ac3_Krn_init_encoder(48000, 640, c.channels);
  ASSERT_NE(h, nullptr);
  // A reference into the open encoder, which supplies just the stream set-up; the emitters are
  // called directly. The handle must stay open as long as s and the frame writer use it.
  const ac3_stream &s = h->state->stream;
  const int nf = s.nfchans, total = s.total_channels, lfe = s.lfe_index;
  // Codes as the SNR search leaves them, with offsets that differ per channel
  // so that their order shows.
  ac3_ba_codes codes{};
  codes.sdcycod = 2;
  codes.fdcycod = 1;
  codes.sgaincod = 1;
  codes.dbpbcod = 2;
  codes.floorcod = 4;
  codes.csnroffst = 37;
  for (int ch = 0; ch < total; ++ch) {
    // With six channels these run 3 .. 8 and 7 .. 2, which fit the 4-bit and 3-bit fields they are
    // read back from.
    codes.fsnroffst[ch] = 3 + ch;
    codes.fgaincod[ch] = 7 - ch;
  }

  // Grouped exponents that keep every differential within -2 .. 2.
  auto in = std::make_unique<FrameInput>();
  uint32_t rng = 99u + uint32_t(c.channels);
  auto next = [&rng] {
    rng = rng * 1664525u + 1013904223u;
    return int(rng >> 16);
  };
  for (int b = 0; b < 6; ++b)
    for (int ch = 0; ch < total; ++ch) {
      const uint8_t st = ch == lfe ? kLfeStrategies[b] : kFullStrategies[b][ch];
      in->expstr[b][ch] = st;
      // A reused row stays zero and is not compared on reading.
      if (st == 0) continue;
      const int hh = ac3_exp_group_size(st);
      uint8_t *row = in->coded_exp[b * 6 + ch];
      // At most 15, because the first exponent has only four bits.
      int v = next() % 16;
      row[0] = uint8_t(v);
      for (int i = 1; i + hh <= 256; i += hh) {
        // The old value already lies in 0 .. 24, so clamping can shorten a step but never stretch
        // it beyond 2.
        v = std::clamp(v + next() % 5 - 2, 0, 24);
        for (int k = 0; k < hh; ++k) row[i + k] = uint8_t(v);
      }
    }

  // Every bap is 0: the frame holds nothing but what the overhead counts.
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES] = {};
  const ac3_dsp dsp = cpu_levels::dsp(0);
  ac3_frame_writer fw{{}, &s, &codes, &dsp.mantissa};
  // The output buffer is handed over only here, so this call has to come before the audio blocks.
  ac3_emit_sync_and_bsi(&fw, out);
  for (int b = 0; b < 6; ++b)
    ac3_emit_audio_block(&fw, in->expstr[b], in->coded_exp + b * 6, in->bap + b * 6,
                         in->coef + b * 6, in->norm_shift[b], b);
  // Counted before the flush, so that the number covers the emitted fields alone.
  const int64_t written = ac3_bw_bits(&fw.bits);
  ac3_bw_flush(&fw.bits);
  // The overhead the search budgets with is what the writer wrote, and the
  // frame end.
  EXPECT_EQ(ac3_frame_overhead_bits(s, in->expstr, in->coded_exp), written + kFrameEndBits);

  BitReader r(out);
  const Bsi bsi = read_bsi(r);
  EXPECT_EQ(bsi.fscod, 0u);
  EXPECT_EQ(bsi.frmsizecod, 36u);
  EXPECT_EQ(bsi.bsid, 8u);
  EXPECT_EQ(bsi.bsmod, 0u);
  EXPECT_EQ(bsi.acmod, c.acmod);
  EXPECT_EQ(bsi.lfeon, c.channels == 6 ? 1u : 0u);
  EXPECT_EQ(bsi.has_cmixlev, c.cmixlev);
  EXPECT_EQ(bsi.has_surmixlev, c.surmixlev);
  EXPECT_EQ(bsi.has_dsurmod, c.dsurmod);

  for (int b = 0; b < 6; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    // Block 0 has to send the coupling, rematrixing, bit allocation and SNR settings; the later
    // blocks clear the flags and keep using them.
    const uint32_t first = b == 0 ? 1u : 0u;
    for (int ch = 0; ch < nf; ++ch) EXPECT_EQ(r.get(1), 0u) << "blksw";
    for (int ch = 0; ch < nf; ++ch) EXPECT_EQ(r.get(1), 1u) << "dithflag";
    EXPECT_EQ(r.get(1), 0u) << "dynrnge";
    EXPECT_EQ(r.get(1), first) << "cplstre";
    if (first) {
      EXPECT_EQ(r.get(1), 0u) << "cplinu";
    }
    if (bsi.acmod == 2) {
      EXPECT_EQ(r.get(1), first) << "rematstr";
      if (first) {
        // Four flags, one per rematrixing band, as coupling is off.
        EXPECT_EQ(r.get(4), 0u) << "rematflg";
      }
    }
    uint32_t chexpstr[5], lfeexpstr = 0;
    for (int ch = 0; ch < nf; ++ch) {
      chexpstr[ch] = r.get(2);
      EXPECT_EQ(chexpstr[ch], in->expstr[b][ch]) << "chexpstr " << ch;
    }
    if (bsi.lfeon) {
      lfeexpstr = r.get(1);
      EXPECT_EQ(lfeexpstr, in->expstr[b][5]) << "lfeexpstr";
    }
    int endmant[5] = {0};
    for (int ch = 0; ch < nf; ++ch)
      if (chexpstr[ch] != 0) {
        const int chbwcod = int(r.get(6));
        EXPECT_EQ(chbwcod, 50) << "chbwcod " << ch;
        // Code 50 gives 37 + 3 * 62 = 223 bins. Channels that reuse exponents send no code and
        // keep 0.
        endmant[ch] = 37 + 3 * (chbwcod + 12);
      }
    for (int ch = 0; ch < nf; ++ch) {
      if (chexpstr[ch] == 0) continue;
      // The added 3 and 9 round up to a whole group. For 223 bins the strategies give 74, 37 and
      // 19 groups; the last expands to 1 + 19 * 3 * 4 = 229 values, so only the first 223 are
      // compared.
      const int groups = chexpstr[ch] == 1   ? (endmant[ch] - 1) / 3
                         : chexpstr[ch] == 2 ? (endmant[ch] - 1 + 3) / 6
                                             : (endmant[ch] - 1 + 9) / 12;
      const int hh = 1 << (chexpstr[ch] - 1);
      const std::vector<int> e = read_exponents(r, groups, hh);
      ASSERT_GE(int(e.size()), endmant[ch]);
      for (int k = 0; k < endmant[ch]; ++k)
        ASSERT_EQ(e[size_t(k)], in->coded_exp[b * 6 + ch][k]) << "channel " << ch << " bin " << k;
      // Follows each full-bandwidth channel's own exponents; the LFE has no such field.
      EXPECT_EQ(r.get(2), 0u) << "gainrng " << ch;
    }
    if (bsi.lfeon && lfeexpstr) {
      // Two groups of single-bin steps after the absolute value make exactly the 7 LFE bins.
      const std::vector<int> e = read_exponents(r, 2, 1);
      for (int k = 0; k < 7; ++k)
        ASSERT_EQ(e[size_t(k)], in->coded_exp[b * 6 + 5][k]) << "LFE bin " << k;
    }
    EXPECT_EQ(r.get(1), first) << "baie";
    if (first) {
      EXPECT_EQ(r.get(2), 2u) << "sdcycod";
      EXPECT_EQ(r.get(2), 1u) << "fdcycod";
      EXPECT_EQ(r.get(2), 1u) << "sgaincod";
      EXPECT_EQ(r.get(2), 2u) << "dbpbcod";
      EXPECT_EQ(r.get(3), 4u) << "floorcod";
    }
    EXPECT_EQ(r.get(1), first) << "snroffste";
    if (first) {
      EXPECT_EQ(r.get(6), 37u) << "csnroffst";
      // The two codes alternate channel by channel, with the LFE last, which the differing values
      // per channel verify.
      for (int ch = 0; ch < total; ++ch) {
        EXPECT_EQ(r.get(4), uint32_t(3 + ch)) << "fsnroffst " << ch;
        EXPECT_EQ(r.get(3), uint32_t(7 - ch)) << "fgaincod " << ch;
      }
    }
    EXPECT_EQ(r.get(1), 0u) << "deltbaie";
    EXPECT_EQ(r.get(1), 0u) << "skiple";
  }
  // Catches surplus bits after the last field, which the comparisons above would not notice.
  EXPECT_EQ(r.pos, written);
  ac3_Krn_stop_encoder(&h);
}

// Named by channel count because test names must be unique and acmod 7 occurs twice.
INSTANTIATE_TEST_SUITE_P(Channels, WholeFrame, ::testing::ValuesIn(kSyntax), [](const auto &info) {
  return std::to_string(info.param.channels) + "ch";
});

}  // namespace
