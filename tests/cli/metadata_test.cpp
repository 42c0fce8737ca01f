// SPDX-License-Identifier: BSD-2-Clause
// ac3enc's metadata options, --dialnorm auto, and what it says and does about
// frames that do not fit the bit rate: the built binary on WAV files made
// here, its streams read back by a52check (liba52).
#include "safe_bit_rates.h"
#include "tool_fixture.h"

#include <cmath>
#include <regex>

#include <sys/stat.h>

namespace {

using namespace wavtest;
using clitest::Decoded;
using clitest::lines;
using clitest::RunResult;

// Sines of the given peak amplitudes (fractions of full scale), one per
// channel, in the file's channel order.
std::vector<int16_t> sines(size_t frames, const std::vector<double> &peak, uint32_t rate,
                           double hz = 1000) {
  std::vector<int16_t> s(frames * peak.size());
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < peak.size(); ++c)
      s[i * peak.size() + c] = static_cast<int16_t>(
          std::lround(32767 * peak[c] * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
  return s;
}

class Metadata : public clitest::ToolTest {};

TEST_F(Metadata, FieldsShowInEveryFrameForADecoder) {
  REQUIRE_DECODER();
  struct Case {
    const char *name;
    uint16_t channels;
    std::vector<std::string> args;
    int dialnorm, bsmod, dsurmod, copyright, origbs;  // dsurmod -1: no such field
  } cases[] = {
      {"dialnorm", 2, {"--dialnorm", "24"}, 24, 0, 0, 0, 1},
      {"all of them, stereo",
       2,
       {"--dialnorm=27", "--bsmod", "commentary", "--copyright", "--copy", "--dsurmod", "on"},
       27,
       5,
       2,
       1,
       0},
      {"dsurmod off", 2, {"--dsurmod", "1"}, 31, 0, 1, 0, 1},
      {"voice-over, mono", 1, {"--bsmod", "voice-over", "--dialnorm", "20"}, 20, 7, -1, 0, 1},
      {"karaoke, 5.1", 6, {"--bsmod", "karaoke", "--copyright"}, 31, 7, -1, 1, 1},
      {"hearing impaired, 3/0", 3, {"--bsmod", "3", "--original"}, 31, 3, -1, 0, 1},
      // Frames replaced by silence carry the metadata too.
      {"with silenced frames", 2, {"-b", "40", "--dialnorm", "24", "--bsmod", "2"}, 24, 2, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> s =
        c.args[0] == "-b" ? clitest::white_noise(48000, 2) : music(48000, c.channels);
    encode_ok(file("in.wav", pcm16_wav(s, c.channels, 48000)), path("out.ac3"), c.args);
    const Decoded r = decode(path("out.ac3"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.frames, 32u);
    EXPECT_EQ(r.crc_ok, r.frames);
    EXPECT_EQ(r.decoded, r.frames);
    EXPECT_EQ(r.dialnorm, c.dialnorm);
    EXPECT_EQ(r.bsmod, c.bsmod);
    EXPECT_EQ(r.dsurmod, c.dsurmod);
    EXPECT_EQ(r.copyright, c.copyright);
    EXPECT_EQ(r.origbs, c.origbs);
  }
}

TEST_F(Metadata, DefaultsGiveTheLibrarysStream) {
  // The reference stream of the library, through ac3enc without options and
  // with every metadata option at its default: the same bytes (and then
  // the flush frame, all 40 frames being whole).
  const Bytes pcm = read_file(AC3KRN_TEST_DATA "/vectors/noise_48000_2ch.s16le");
  const Bytes reference = read_file(AC3KRN_TEST_DATA "/vectors/noise_48000_192k_2ch.ac3");
  ASSERT_FALSE(reference.empty());
  const std::string in = file("in.pcm", pcm);
  const std::vector<std::string> raw = {"--raw", "--rate", "48000", "--channels", "2"};
  std::vector<std::string> defaults = raw;
  for (const char *a :
       {"--dialnorm", "31", "--bsmod", "main", "--original", "--dsurmod", "not-indicated"})
    defaults.push_back(a);
  for (const auto &args : {raw, defaults}) {
    Bytes out = encode_ok(in, path("out.ac3"), args);
    ASSERT_EQ(out.size(), reference.size() / 40 * 41);
    out.resize(reference.size());
    EXPECT_EQ(out, reference);
  }
}

TEST_F(Metadata, DialnormAutoMeasuresTheLoudness) {
  // BS.1770 gives a 1 kHz sine of peak amplitude A in both channels of a
  // stereo pair 20 log10 A LUFS; one channel played alone (mono: centre)
  // 3 dB less; the surrounds count 1.5 dB more; the LFE not at all.
  struct Case {
    const char *name;
    uint32_t rate;
    std::vector<double> peaks;  // file channel order
    unsigned dialnorm;
    const char *says;
  } cases[] = {
      {"stereo at -20 dBFS", 48000, {0.1, 0.1}, 20, "dialnorm 20 (-20.0 LUFS)"},
      {"stereo at 44.1 kHz", 44100, {0.1, 0.1}, 20, "dialnorm 20 (-20.0 LUFS)"},
      {"mono", 48000, {0.1}, 23, "dialnorm 23 (-23.0 LUFS)"},
      {"5.1, front pair, loud LFE", 48000, {0.1, 0.1, 0, 1.0, 0, 0}, 20, "dialnorm 20 ("},
      {"3/2, surrounds only", 48000, {0, 0, 0, 0.0841, 0.0841}, 20, "dialnorm 20 (-20.0 LUFS)"},
      {"full scale", 48000, {1.0, 1.0}, 1, "dialnorm 1 ("},
      {"silence", 48000, {0, 0}, 31, "dialnorm 31 (silent)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<uint16_t>(c.peaks.size());
    // The LFE tone low, where an LFE belongs.
    std::vector<int16_t> s = sines(3 * c.rate, c.peaks, c.rate);
    if (n == 6)
      for (size_t i = 0; i < 3 * c.rate; ++i)
        s[i * 6 + 3] =
            static_cast<int16_t>(std::lround(32767 * std::sin(2 * M_PI * 60 * i / 48000.)));
    const std::string in = file("in.wav", pcm16_wav(s, n, c.rate));
    RunResult r = enc({"--dialnorm", "auto", in, path("auto.ac3")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The frames rewritten at the end are those --dialnorm N writes.
    EXPECT_EQ(read_file(path("auto.ac3")),
              encode_ok(in, path("fixed.ac3"), {"--dialnorm", std::to_string(c.dialnorm)}));
    if (have_decoder()) {
      EXPECT_EQ(decode(path("auto.ac3")).dialnorm, static_cast<int>(c.dialnorm));
    }
  }
}

TEST_F(Metadata, DialnormAutoNeedsAnOutputFile) {
  const std::string in = file("in.wav", pcm16_wav(music(4000, 2), 2, 48000));
  struct Case {
    std::vector<std::string> args;
    const char *says;
  } cases[] = {
      {{"--dialnorm", "auto", in, "-"}, "standard output cannot take"},
      {{"--dialnorm", "auto", in, "/dev/null"}, "is not a file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = enc(c.args, {"/dev/null", path("stdout")});
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(read_file(path("stdout")).empty());
  }
}

TEST_F(Metadata, BadValuesAreUsageErrors) {
  const std::string stereo = file("stereo.wav", pcm16_wav(music(4000, 2), 2, 48000));
  const std::string mono = file("mono.wav", pcm16_wav(music(4000, 1), 1, 48000));
  const std::string six = file("six.wav", pcm16_wav(music(4000, 6), 6, 48000));
  struct Case {
    std::vector<std::string> args;
    const char *says;
  } cases[] = {
      {{"--dialnorm", "0", stereo}, "1 to 31"},
      {{"--dialnorm", "32", stereo}, "1 to 31"},
      {{"--dialnorm", "loud", stereo}, "'loud'"},
      {{"--bsmod", "8", stereo}, "0 to 7"},
      {{"--bsmod", "drama", stereo}, "'drama'"},
      {{"--dsurmod", "3", stereo}, "on, off or not-indicated"},
      {{"--copyright=yes", stereo}, "takes no value"},
      {{"--dsurmod", "on", six}, "2-channel (2/0) streams only"},
      {{"--bsmod", "voice-over", stereo}, "karaoke"},
      {{"--bsmod", "karaoke", mono}, "voice-over"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(path("out.ac3"));
    SCOPED_TRACE(args[0] + " " + args[1]);
    RunResult r = enc(args);
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("out.ac3")));
  }
}

// The frames of a stream of equal-length frames.
std::vector<Bytes> frames_of(const Bytes &stream, size_t frame_bytes) {
  std::vector<Bytes> v;
  for (size_t at = 0; at + frame_bytes <= stream.size(); at += frame_bytes)
    v.emplace_back(stream.begin() + static_cast<long>(at),
                   stream.begin() + static_cast<long>(at + frame_bytes));
  return v;
}

TEST_F(Metadata, SilencedFramesAreTimedAndStrictRefusesThem) {
  // Six channels of noise at 96 kbit/s: many frames do not fit.
  const std::string in = file("noise.wav", pcm16_wav(clitest::white_noise(48000, 6), 6, 48000));
  const std::string advice = "192 kbit/s or more keeps every frame";
  ASSERT_EQ(ac3host::safe_bit_rate(48000, 6), 192);
  RunResult r = enc({"-b", "96", in, path("out.ac3")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(advice), std::string::npos) << r.err;
  // The times named are those of the first frames that are silence (the
  // frame a silent input starts with).
  const std::vector<Bytes> frames = frames_of(read_file(path("out.ac3")), 96 * 4);
  const Bytes silence =
      frames_of(encode_ok(file("zeros.wav", pcm16_wav(std::vector<int16_t>(6 * 1536), 6, 48000)),
                          path("zeros.ac3"), {"-b", "96"}),
                96 * 4)[0];
  std::string want;
  for (size_t i = 0, named = 0; i < frames.size() && named < 4; ++i)
    if (frames[i] == silence) {
      char t[32];
      std::snprintf(t, sizeof t, "%s00:00:%05.2f", named++ ? ", " : "", i * 1536 / 48000.0);
      want += t;
    }
  EXPECT_NE(r.err.find("(the first at " + want + " ...)"), std::string::npos) << r.err;

  // --strict: an error, the earlier OUTPUT kept, nothing else left.
  write_file(path("kept.ac3"), {'o', 'l', 'd'});
  RunResult strict = enc({"--strict", "-b", "96", in, path("kept.ac3")});
  EXPECT_EQ(strict.status, 1);
  ASSERT_EQ(lines(strict.err).size(), 1u) << strict.err;
  EXPECT_NE(strict.err.find("--strict"), std::string::npos) << strict.err;
  EXPECT_NE(strict.err.find(advice), std::string::npos) << strict.err;
  EXPECT_EQ(read_file(path("kept.ac3")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(entries(),
            (std::set<std::string>{"noise.wav", "out.ac3", "zeros.wav", "zeros.ac3", "kept.ac3"}));
  // Into a pipe what went out stays out: every frame before the one named.
  RunResult piped = enc({"--strict", "-b", "96", in, "-"}, {"/dev/null", path("piped")});
  EXPECT_EQ(piped.status, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(piped.err, m, std::regex("frame (\\d+) at"))) << piped.err;
  const size_t stop = std::stoul(m[1]);
  ASSERT_GT(stop, 0u);
  ASSERT_LT(stop, frames.size());
  EXPECT_EQ(frames[stop], silence);
  const Bytes whole = read_file(path("out.ac3"));
  EXPECT_EQ(read_file(path("piped")), Bytes(whole.begin(), whole.begin() + stop * 96 * 4));
  // At the safe rate --strict changes nothing.
  EXPECT_EQ(encode_ok(in, path("strict.ac3"), {"--strict", "-b", "192"}),
            encode_ok(in, path("plain.ac3"), {"-b", "192"}));
}

TEST_F(Metadata, RefusalNamesTheSafeBitRate) {
  const std::string in = file("in.wav", pcm16_wav(std::vector<int16_t>(6 * 4000), 6, 48000));
  RunResult r = enc({"-b", "32", in, path("out.ac3")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(std::to_string(ac3host::safe_bit_rate(48000, 6)) +
                       " kbit/s or more keeps every frame"),
            std::string::npos)
      << r.err;
}

TEST_F(Metadata, ReducedRateStreamsAreNamedAsSuch) {
  struct Case {
    uint32_t rate;
    const char *warning;  // nullptr: none
  } cases[] = {{48000, nullptr},
               {32000, nullptr},
               {24000, "reduced-rate stream (bsid 9)"},
               {16000, "reduced-rate stream (bsid 9)"},
               {11025, "reduced-rate stream (bsid 10)"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string in = file("in.wav", pcm16_wav(music(c.rate / 4, 2, c.rate), 2, c.rate));
    RunResult r = enc({"-q", "--rate", std::to_string(c.rate), in, path("out.ac3")});
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.warning) {
      ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("not part of A/52 proper"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
