// SPDX-License-Identifier: BSD-2-Clause
// Rewriting the programme metadata of finished frames: the fields land where
// a decoder reads them in every channel mode, both CRC words stay valid, and
// the default metadata leaves the encoder's frames byte for byte as they are.
#include "bsi_rewrite.h"
#include "frame_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "frame_stream.h"

#ifndef A52CHECK_PATH
#define A52CHECK_PATH ""
#endif

namespace {

using ac3host::BsiMetadata;
using Bytes = std::vector<uint8_t>;
constexpr size_t kFrame = ac3host::kFrameSamples;

// CRC-16 (x^16 + x^15 + x^2 + 1) one bit at a time: a region ending in or
// starting with its own correct CRC word leaves 0.
unsigned crc_bitwise(const uint8_t *p, size_t n) {
  unsigned crc = 0;
  for (size_t i = 0; i < n; ++i)
    for (int bit = 7; bit >= 0; --bit) {
      const unsigned feedback = ((crc >> 15) ^ (p[i] >> bit)) & 1u;
      crc = (crc << 1) & 0xFFFF;
      if (feedback) crc ^= 0x8005;
    }
  return crc;
}

bool crcs_check(const Bytes &f) {
  const size_t words = f.size() / 2, split = 2 * ((words >> 1) + (words >> 3));
  return crc_bitwise(f.data() + 2, split - 2) == 0 &&
         crc_bitwise(f.data() + split, f.size() - split) == 0;
}

// Three frames of tones through the stream (at 44.1 kHz the second frame
// is one word longer than the first).
std::vector<Bytes> encode(uint32_t rate, int kbps, unsigned channels) {
  ac3host::StreamConfig c;
  c.sample_rate = rate;
  c.kbps = kbps;
  c.channels = channels;
  std::optional<ac3host::FrameStream> s = ac3host::FrameStream::open(c);
  EXPECT_TRUE(s);
  std::vector<int16_t> pcm(3 * kFrame * channels);
  for (size_t i = 0; i < 3 * kFrame; ++i)
    for (unsigned ch = 0; ch < channels; ++ch)
      pcm[i * channels + ch] =
          static_cast<int16_t>(8000 * std::sin(0.05 * static_cast<double>(i) * (ch + 1)));
  std::vector<Bytes> frames;
  for (size_t f = 0; f < 3; ++f) {
    s->push(pcm.data() + f * kFrame * channels, kFrame);
    std::optional<ac3host::EncodedFrame> e = s->take();
    frames.emplace_back(e->bytes.begin(), e->bytes.end());
  }
  return frames;
}

struct Mode {
  const char *name;
  uint32_t rate;
  int kbps;
  unsigned channels;
};
// Every channel mode with and without LFE the encoder writes, at each
// sample rate code and both reduced-rate bsids.
const Mode kModes[] = {
    {"1/0", 48000, 96, 1},         {"2/0", 44100, 192, 2},
    {"3/0", 32000, 256, 3},        {"2/2", 48000, 320, 4},
    {"3/2", 22050, 192, 5},        {"3/2+LFE", 48000, 448, 6},
    {"2/0 bsid 10", 11025, 48, 2}, {"3/2+LFE bsid 9", 24000, 224, 6},
};

BsiMetadata everything_set(unsigned channels) {
  BsiMetadata m;
  m.dialnorm = 24;
  m.bsmod = channels == 1 ? 7 : 3;
  m.copyright = true;
  m.original = false;
  m.dsurmod = channels == 2 ? 2 : 0;
  return m;
}

TEST(BsiRewrite, DefaultsLeaveTheEncodersFramesAsTheyAre) {
  for (const Mode &m : kModes) {
    SCOPED_TRACE(m.name);
    for (const Bytes &original : encode(m.rate, m.kbps, m.channels)) {
      EXPECT_EQ(ac3host::sync_frame_length(original.data(), original.size()), original.size());
      EXPECT_EQ(ac3host::read_bsi(original.data(), original.size()), BsiMetadata{});
      Bytes f = original;
      ASSERT_TRUE(ac3host::rewrite_bsi(f.data(), f.size(), BsiMetadata{}));
      EXPECT_EQ(f, original);
    }
  }
}

TEST(BsiRewrite, FieldsChangeAndCrcsFollowInEveryMode) {
  for (const Mode &m : kModes) {
    SCOPED_TRACE(m.name);
    const BsiMetadata want = everything_set(m.channels);
    for (const Bytes &original : encode(m.rate, m.kbps, m.channels)) {
      Bytes f = original;
      ASSERT_TRUE(ac3host::rewrite_bsi(f.data(), f.size(), want));
      EXPECT_EQ(ac3host::read_bsi(f.data(), f.size()), want);
      EXPECT_TRUE(crcs_check(f));
      EXPECT_TRUE(ac3host::frame_crcs_valid(f.data(), f.size()));
      // Only the first bytes (bsi and crc1) change, and the audio data
      // after them does not: crc2 stays what it was.
      size_t first_diff = 0, last_diff = 0;
      for (size_t i = 0; i < f.size(); ++i)
        if (f[i] != original[i]) {
          if (!first_diff) first_diff = i;
          last_diff = i;
        }
      EXPECT_GE(first_diff, 2u);
      EXPECT_LT(last_diff, 12u);
      // Back to the defaults: the encoder's bytes again.
      ASSERT_TRUE(ac3host::rewrite_bsi(f.data(), f.size(), BsiMetadata{}));
      EXPECT_EQ(f, original);
    }
  }
}

TEST(BsiRewrite, ADecoderReadsTheFields) {
  if (std::string(A52CHECK_PATH).empty()) GTEST_SKIP() << "liba52 is not installed: no a52check";
  const char *tmp = std::getenv("TMPDIR");
  const std::string base =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/bsi_rewrite_" + std::to_string(getpid());
  for (const Mode &m : kModes) {
    SCOPED_TRACE(m.name);
    const BsiMetadata want = everything_set(m.channels);
    {
      std::ofstream out(base + ".ac3", std::ios::binary);
      for (Bytes f : encode(m.rate, m.kbps, m.channels)) {
        ASSERT_TRUE(ac3host::rewrite_bsi(f.data(), f.size(), want));
        out.write(reinterpret_cast<const char *>(f.data()), static_cast<std::streamsize>(f.size()));
      }
    }
    const std::string cmd = std::string(A52CHECK_PATH) + " " + base + ".ac3 > " + base + ".txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(base + ".txt");
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string expect = "frames 3 crc-ok 3 decoded 3 channels " +
                               std::to_string(m.channels) + " rate " + std::to_string(m.rate) +
                               " dialnorm 24 bsmod " + std::to_string(want.bsmod) + " dsurmod " +
                               (m.channels == 2 ? "2" : "-1") + " copyright 1 origbs 0\n";
    EXPECT_EQ(line, expect);
  }
  std::remove((base + ".ac3").c_str());
  std::remove((base + ".txt").c_str());
}

TEST(BsiRewrite, ReservedFrameSizeCodesGiveNoLength) {
  // frmsizecod 38 to 63 names no frame length at any sample rate; 37 is the
  // longest frame (640 kbit/s, the odd code of the pair).
  const Bytes good = encode(48000, 192, 2)[0];
  Bytes f(4000, 0);
  std::copy(good.begin(), good.end(), f.begin());
  for (unsigned fscod : {0u, 1u, 2u}) {
    f[4] = static_cast<uint8_t>(fscod << 6 | 37);
    EXPECT_EQ(ac3host::sync_frame_length(f.data(), f.size()), fscod == 0   ? 2560u
                                                              : fscod == 1 ? 2788u
                                                                           : 3840u)
        << "fscod " << fscod;
    for (unsigned code = 38; code < 64; ++code) {
      SCOPED_TRACE("fscod " + std::to_string(fscod) + ", frmsizecod " + std::to_string(code));
      f[4] = static_cast<uint8_t>(fscod << 6 | code);
      EXPECT_EQ(ac3host::sync_frame_length(f.data(), f.size()), 0u);
      EXPECT_FALSE(ac3host::read_bsi(f.data(), f.size()));
      EXPECT_FALSE(ac3host::frame_crcs_valid(f.data(), f.size()));
      const Bytes before = f;
      EXPECT_FALSE(ac3host::rewrite_bsi(f.data(), f.size(), BsiMetadata{}));
      EXPECT_EQ(f, before);
    }
  }
}

TEST(BsiRewrite, RefusesWhatIsNotAWholeFrameOrNotValid) {
  const Bytes good = encode(48000, 192, 2)[0];
  BsiMetadata m;
  m.dialnorm = 20;
  struct Case {
    const char *name;
    Bytes frame;
    size_t size;
    BsiMetadata meta;
  } cases[] = {
      {"cut short", good, good.size() - 1, m},
      {"no syncword", Bytes(good.size(), 0), good.size(), m},
      {"dialnorm 0", good, good.size(), BsiMetadata{0}},
      {"dialnorm 32", good, good.size(), BsiMetadata{32}},
      {"bsmod 8", good, good.size(), BsiMetadata{31, 8}},
      {"dsurmod 3", good, good.size(), BsiMetadata{31, 0, false, true, 3}},
  };
  Bytes bsid16 = good;
  bsid16[5] = static_cast<uint8_t>((bsid16[5] & 7) | 16 << 3);
  Bytes fscod3 = good;
  fscod3[4] |= 0xC0;
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = c.frame;
    EXPECT_FALSE(ac3host::rewrite_bsi(f.data(), c.size, c.meta));
    EXPECT_EQ(f, c.frame);
  }
  for (Bytes f : {bsid16, fscod3}) {
    const Bytes before = f;
    EXPECT_FALSE(ac3host::rewrite_bsi(f.data(), f.size(), m));
    EXPECT_FALSE(ac3host::read_bsi(f.data(), f.size()));
    EXPECT_EQ(f, before);
  }
}

}  // namespace
