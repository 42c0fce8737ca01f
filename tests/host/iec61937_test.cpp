// SPDX-License-Identifier: BSD-2-Clause
// IEC 61937 framing of AC-3: every frame size at the three rates read back
// by the test's own reader, the refused frames, and byte identity with the
// bursts an independent implementation made from the vector streams.
#include "iec61937.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "iec61937_reader.h"

namespace {

using ac3host::BurstError;
using ac3host::kBurstBytes;
using ac3host::wrap_ac3_burst;
using Bytes = std::vector<uint8_t>;
using BurstBuffer = std::array<uint8_t, kBurstBytes>;

// Frame lengths in 16-bit words by frmsizecod / 2 (the A/52 frame size
// table); at 44.1 kHz the odd code of each pair adds one word.
constexpr unsigned kWords48[19] = {64,  80,  96,  112, 128, 160, 192,  224,  256, 320,
                                   384, 448, 512, 640, 768, 896, 1024, 1152, 1280};
constexpr unsigned kWords44[19] = {69,  87,  104, 121, 139, 174, 208,  243,  278, 348,
                                   417, 487, 557, 696, 835, 975, 1114, 1253, 1393};
// Each entry is one and a half times its 48 kHz neighbour, 96 words for 64, since 1536 samples
// last that much longer at 32 kHz. The largest, 1920 words, still fits the 3068 that follow the
// four preamble words of a burst.
constexpr unsigned kWords32[19] = {96,  120, 144, 168, 192,  240,  288,  336,  384, 480,
                                   576, 672, 768, 960, 1152, 1344, 1536, 1728, 1920};

// The code must be below 38, or the index runs past the tables; a reserved fscod of 3 would fall
// to the 32 kHz table. For fscod 1 and code 21 the index is 10, so the frame has 417 + 1 = 418
// words, 836 bytes.
size_t frame_bytes(unsigned fscod, unsigned frmsizecod) {
  const unsigned i = frmsizecod / 2;
  switch (fscod) {
    case 0:
      return 2 * kWords48[i];
    case 1:
      return 2 * (kWords44[i] + (frmsizecod & 1));
    default:
      return 2 * kWords32[i];
  }
}

// A frame with a real header and random contents: the wrapper reads only
// the header, and random words show any slip in the payload's byte order.
Bytes synthetic_frame(unsigned fscod, unsigned frmsizecod, unsigned bsid, unsigned bsmod,
                      std::mt19937 &rng) {
  Bytes f(frame_bytes(fscod, frmsizecod));
  // The random fill comes first so that the header bytes set below survive it. Bytes 2 and 3, the
  // place of the first CRC in AC-3, stay random, so tests that expect kNone also show that the
  // wrapper does not check it.
  for (uint8_t &b : f) b = static_cast<uint8_t>(rng());
  f[0] = 0x0B;
  f[1] = 0x77;
  f[4] = static_cast<uint8_t>(fscod << 6 | frmsizecod);
  f[5] = static_cast<uint8_t>(bsid << 3 | bsmod);
  return f;
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes read_data(const std::string &name) {
  std::ifstream f(std::string(AC3KRN_TEST_DATA) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

TEST(Iec61937, EveryFrameSizeAtEveryRateReadsBack) {
  std::mt19937 rng(61937);
  unsigned cases = 0;
  for (unsigned fscod : {0u, 1u, 2u}) {
    for (unsigned code = 0; code < 38; ++code) {
      // Shifted by the rate, so that one size code meets a different bsmod at each rate; 38 codes
      // in a row go through all eight values.
      const unsigned bsmod = (code + fscod) % 8;
      SCOPED_TRACE("fscod " + std::to_string(fscod) + ", frmsizecod " + std::to_string(code));
      const Bytes frame = synthetic_frame(fscod, code, 8, bsmod, rng);
      // Filled with a nonzero byte so that stuffing the wrapper forgets to clear is caught by the
      // reader.
      Bytes stream(kBurstBytes, 0xAA);
      ASSERT_EQ(wrap_ac3_burst(frame, std::span<uint8_t, kBurstBytes>(stream.data(), kBurstBytes)),
                BurstError::kNone);
      const iectest::Stream read = iectest::unwrap(stream);
      ASSERT_TRUE(read.ok()) << read.error;
      ASSERT_EQ(read.bursts.size(), 1u);
      EXPECT_TRUE(read.bursts[0].frame == frame) << "the frame read back differs";
      EXPECT_EQ(read.bursts[0].bsmod, bsmod);
      ++cases;
    }
  }
  EXPECT_EQ(cases, 3u * 38u);
}

TEST(Iec61937, PreambleAndByteOrderAsSentOnTheWire) {
  // 48 kHz, 448 kbit/s, bsmod 7: every field at its byte.
  std::mt19937 rng(1);
  // Code 30 is index 15: 896 words, 1792 bytes, 14336 bits, which is 0x3800 and so goes out as 00
  // 38. Pc is 7 << 8 | 1, or 0x0701, sent as 01 07.
  const Bytes frame = synthetic_frame(0, 30, 8, 7, rng);
  BurstBuffer burst;
  burst.fill(0xAA);
  ASSERT_EQ(wrap_ac3_burst(frame, burst), BurstError::kNone);
  // Pa, Pb, Pc (AC-3, bsmod 7), Pd 14336 bits (1792 bytes).
  const uint8_t preamble[8] = {0x72, 0xF8, 0x1F, 0x4E, 0x01, 0x07, 0x00, 0x38};
  EXPECT_TRUE(std::equal(preamble, preamble + 8, burst.begin()));
  EXPECT_EQ(burst[8], 0x77);  // the syncword 0B 77 as the sample 0x0B77
  EXPECT_EQ(burst[9], 0x0B);
  // Checked against literal offsets, without the reader, so that a mistake shared by wrapper and
  // reader cannot hide. Frames are whole words, so i + 1 stays inside.
  for (size_t i = 0; i < frame.size(); i += 2) {
    ASSERT_EQ(burst[8 + i], frame[i + 1]) << i;
    ASSERT_EQ(burst[8 + i + 1], frame[i]) << i;
  }
  EXPECT_TRUE(
      std::all_of(burst.begin() + 8 + frame.size(), burst.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Iec61937, RefusesWhatCannotTravel) {
  std::mt19937 rng(2);
  // An odd code at 44.1 kHz, so the length cases also depend on the extra word: 836 bytes is
  // right, 834 and 838 are refused.
  const Bytes good = synthetic_frame(1, 21, 8, 0, rng);
  auto with = [&](size_t at, uint8_t value) {
    Bytes f = good;
    f[at] = value;
    return f;
  };
  Bytes short_frame(good.begin(), good.end() - 2);
  Bytes long_frame = good;
  long_frame.push_back(0);
  long_frame.push_back(0);
  // Two kinds of refusal are kept apart: kRate for a header that names a rate that cannot be sent,
  // kNotAFrame for data that is no AC-3 frame of the stated size. Code 38 is the first past the
  // size table.
  struct Case {
    const char *name;
    Bytes frame;
    BurstError want;
  } cases[] = {
      {"half rate (bsid 9)", with(5, 9 << 3), BurstError::kRate},
      {"quarter rate (bsid 10)", with(5, 10 << 3), BurstError::kRate},
      {"reserved fscod", with(4, 3 << 6 | 21), BurstError::kRate},
      {"E-AC-3 (bsid 16)", with(5, 16 << 3), BurstError::kNotAFrame},
      {"no syncword", with(1, 0x78), BurstError::kNotAFrame},
      {"frmsizecod 38", with(4, 1 << 6 | 38), BurstError::kNotAFrame},
      {"one word short", short_frame, BurstError::kNotAFrame},
      {"one word long", long_frame, BurstError::kNotAFrame},
      {"empty", {}, BurstError::kNotAFrame},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BurstBuffer burst;
    burst.fill(0xAA);
    EXPECT_EQ(wrap_ac3_burst(c.frame, burst), c.want);
    // The wrapper has to finish its checks before its first write, so a caller's buffer keeps its
    // contents on refusal.
    EXPECT_TRUE(std::all_of(burst.begin(), burst.end(), [](uint8_t b) { return b == 0xAA; }))
        << "a refused frame wrote into the burst";
  }
  EXPECT_NE(std::string(ac3host::describe(BurstError::kRate)).find("half or quarter"),
            std::string::npos);
}

TEST(Iec61937, RatesThatCanTravel) {
  for (uint32_t rate : {48000u, 44100u, 32000u}) EXPECT_TRUE(ac3host::spdif_rate_supported(rate));
  for (uint32_t rate : {24000u, 22050u, 16000u, 12000u, 11025u, 8000u, 96000u})
    EXPECT_FALSE(ac3host::spdif_rate_supported(rate));
  const std::string why = ac3host::spdif_rate_error(22050);
  EXPECT_NE(why.find("22050"), std::string::npos) << why;
  EXPECT_NE(why.find("48000, 44100 or 32000"), std::string::npos) << why;
}

TEST(Iec61937, SameBytesAsTheReferenceBursts) {
  for (const char *name : {"noise_48000_448k_6ch", "sine_48000_192k_2ch", "chirp_44100_128k_2ch",
                           "chirp_32000_96k_1ch"}) {
    SCOPED_TRACE(name);
    const Bytes ac3 = read_data(std::string("vectors/") + name + ".ac3");
    const Bytes want = read_data(std::string("iec61937/") + name + ".iec.s16le");
    // Checked before the loop, which would otherwise do nothing for a missing file.
    ASSERT_FALSE(ac3.empty());
    ASSERT_EQ(want.size(), 40 * kBurstBytes);
    Bytes got;
    for (size_t at = 0; at < ac3.size();) {
      // The stream has no index: byte 4 of each frame gives its length, and so where the next one
      // starts.
      const size_t size = frame_bytes(ac3[at + 4] >> 6, ac3[at + 4] & 0x3F);
      ASSERT_LE(at + size, ac3.size());
      BurstBuffer burst;
      ASSERT_EQ(wrap_ac3_burst(std::span(ac3.data() + at, size), burst), BurstError::kNone);
      got.insert(got.end(), burst.begin(), burst.end());
      at += size;
    }
    EXPECT_TRUE(got == want) << "the bursts differ from the reference";
  }
}

}  // namespace

namespace {

// A burst written in pieces of any size is the whole burst; a new frame
// replaces what was left of the last one, and a refused frame gives a burst
// of zeros in its place.
TEST(BurstQueue, HandsOutTheBurstInPieces) {
  const Bytes ac3 = read_data("vectors/sine_48000_192k_2ch.ac3");
  const std::span<const uint8_t> frame(ac3.data(), frame_bytes(0, ac3[4] & 0x3F));
  BurstBuffer want;
  ASSERT_EQ(wrap_ac3_burst(frame, want), BurstError::kNone);

  ac3host::BurstQueue q;
  EXPECT_TRUE(q.empty());
  // 100 and 1000 do not divide 1536, so they end on a shorter piece: fifteen of 100, then 36. The
  // same queue serves every size, which also tests refilling it once drained.
  for (size_t piece : {1u, 100u, 1000u, 1536u}) {
    ASSERT_EQ(q.put(frame), BurstError::kNone);
    Bytes got;
    while (!q.empty()) {
      const std::span<const uint8_t> rest = q.unwritten();
      const size_t n = std::min(piece, q.unwritten_frames());
      // Counts are in stereo frames of four bytes, while the span is in bytes. The view is fetched
      // anew each round because written() moves its start.
      got.insert(got.end(), rest.begin(), rest.begin() + static_cast<ptrdiff_t>(4 * n));
      q.written(n);
    }
    EXPECT_TRUE(got == Bytes(want.begin(), want.end())) << "pieces of " << piece;
  }
  ASSERT_EQ(q.put(frame), BurstError::kNone);
  // Leaves 836 frames pending; the next put() must drop them and offer a full 1536 again, not
  // append.
  q.written(700);
  ASSERT_EQ(q.put(frame), BurstError::kNone);
  EXPECT_EQ(q.unwritten_frames(), ac3host::kBurstFrames);
  // Unlike wrap_ac3_burst, which leaves the buffer alone, a refused put() still queues a
  // full-length burst, so the output keeps its length.
  EXPECT_EQ(q.put(std::span(frame.data(), frame.size() - 2)), BurstError::kNotAFrame);
  EXPECT_EQ(q.unwritten_frames(), ac3host::kBurstFrames);
  EXPECT_TRUE(
      std::all_of(q.unwritten().begin(), q.unwritten().end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
