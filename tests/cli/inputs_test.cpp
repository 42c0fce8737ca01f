// SPDX-License-Identifier: BSD-2-Clause
// ac3enc's inputs as a user meets them: every container, from a file and
// from a pipe, giving the bytes the same audio gives as WAV; the reference
// streams reproduced from an AC-3 rate without resampling; other rates
// resampled to the right rate, length and level; the half and quarter rates
// resampled to a full rate unless --rate asks for them, which mkvmerge
// reads; every layout that is mixed (2.1 to 7.1) decoded with each channel
// where the matrix puts it; sox's streamed WAV; and
// --ignore-length. Decoding is done by a52check (liba52).
#include "container_builder.h"
#include "flac_builder.h"
#include "tool_fixture.h"
#include "wav_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#ifndef AC3KRN_TEST_DATA
#error "AC3KRN_TEST_DATA must name tests/data"
#endif

using namespace wavtest;
using clitest::Decoded;
using clitest::RunResult;
using containertest::Aiff;

namespace {

class Inputs : public clitest::ToolTest {
 protected:
  // ac3enc reading `in` through a pipe (cat), with `args` before - OUT.
  RunResult piped(const std::string &in, const std::string &out,
                  const std::vector<std::string> &args = {}) const {
    std::string cmd = "cat '" + in + "' | '" AC3ENC_PATH "'";
    for (const std::string &a : args) cmd += " '" + a + "'";
    return clitest::run({"/bin/sh", "-c", cmd + " - '" + out + "'"});
  }
};

// Amplitude and phase of a sine of `hz` in a decoded channel over [from,
// to), against sin(2 pi hz (k - origin) / rate).
struct Fit {
  double amplitude, phase;
};
Fit fit(const Decoded &d, unsigned ch, double hz, size_t from, size_t to, size_t origin) {
  double a = 0, b = 0;
  for (size_t k = from; k < to; ++k) {
    const double t =
        2 * M_PI * hz * (static_cast<double>(k) - static_cast<double>(origin)) / d.rate;
    a += d.at(k, ch) * std::sin(t);
    b += d.at(k, ch) * std::cos(t);
  }
  a *= 2.0 / static_cast<double>(to - from);
  b *= 2.0 / static_cast<double>(to - from);
  return {std::hypot(a, b), std::atan2(b, a)};
}

// The frequency of a decoded channel by its zero crossings over [from, to).
double crossing_rate(const Decoded &d, unsigned ch, size_t from, size_t to) {
  size_t crossings = 0;
  for (size_t k = from + 1; k < to; ++k) crossings += (d.at(k - 1, ch) < 0) != (d.at(k, ch) < 0);
  return crossings / 2.0 * d.rate / static_cast<double>(to - from);
}

TEST_F(Inputs, EveryContainerGivesTheBytesOfTheWav) {
  // The same 16-bit audio in each container, from a file named as if it
  // were something else and through a pipe, must give the very bytes of the
  // WAV.
  const std::vector<int16_t> s = music(20000, 2, 44100);
  const Bytes ref = encode_ok(file("ref.wav", pcm16_wav(s, 2, 44100)), path("ref.ac3"));
  struct Case {
    const char *name;
    Bytes file;
    bool pipe;  // also from a pipe
  } cases[] = {
      {"FLAC 16-bit", containertest::flac(s, 2, 44100, 16), true},
      {"FLAC 24-bit", containertest::flac(s, 2, 44100, 24), true},
      {"AIFF", containertest::aiff(s, 2, 44100), true},
      {"AIFF-C sowt", containertest::aiff(s, 2, 44100, Aiff::Sowt), true},
      {"AIFF-C fl32", containertest::aiff(s, 2, 44100, Aiff::Fl32), true},
      {"W64 24-bit", containertest::w64(s, 2, 44100), true},
      {"CAF", containertest::caf(s, 2, 44100), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = file("in.wav", c.file);
    EXPECT_EQ(encode_ok(in, path("out.ac3")), ref);
    RunResult r = piped(in, path("piped.ac3"));
    if (c.pipe) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(path("piped.ac3")), ref);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("cannot come from a pipe"), std::string::npos) << r.err;
    }
  }
}

TEST_F(Inputs, AnAc3RateIsNeverResampled) {
  // The reference streams come out of ac3enc byte for byte (followed by its
  // closing frame) from raw PCM, from FLAC, and with --rate at the input's
  // own rate; at the half and quarter rates, which are resampled without it,
  // always with --rate.
  struct Case {
    const char *name;
    uint32_t rate;
    int kbps;
    unsigned channels;
  } cases[] = {
      {"chirp_48000", 48000, 192, 2}, {"noise_44100", 44100, 128, 2}, {"chirp_32000", 32000, 96, 1},
      {"chirp_48000", 48000, 448, 6}, {"chirp_24000", 24000, 96, 2},  {"noise_8000", 8000, 64, 2},
  };
  for (const Case &c : cases) {
    const std::string base = std::string(AC3KRN_TEST_DATA) + "/vectors/" + c.name + "_";
    const std::string ch = std::to_string(c.channels) + "ch";
    SCOPED_TRACE(base + ch);
    const Bytes want = read_file(base + std::to_string(c.kbps) + "k_" + ch + ".ac3");
    const Bytes raw = read_file(base + ch + ".s16le");
    ASSERT_FALSE(want.empty());
    // The vectors are in A/52 order; files are in WAV order.
    std::vector<int16_t> s(raw.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    if (c.channels == 6) {
      for (size_t i = 0; i < s.size(); i += 6) {
        const int16_t l = s[i], cc = s[i + 1], r = s[i + 2], ls = s[i + 3], rs = s[i + 4],
                      lfe = s[i + 5];
        const int16_t wav_order[6] = {l, r, cc, lfe, ls, rs};
        std::copy(wav_order, wav_order + 6, s.begin() + static_cast<long>(i));
      }
    }
    const std::string kbps = std::to_string(c.kbps), rate = std::to_string(c.rate);
    const std::string flac = file("in.flac", containertest::flac(s, c.channels, c.rate));
    std::vector<std::string> plain = {"-b", kbps};
    if (c.rate < 32000) plain.insert(plain.end(), {"--rate", rate});
    const Bytes outputs[] = {
        encode_ok(file("in.raw", samples(s, 1, 16)), path("raw.ac3"),
                  {"--raw", "--rate", rate, "--channels", std::to_string(c.channels), "-b", kbps}),
        encode_ok(flac, path("flac.ac3"), plain),
        encode_ok(flac, path("forced.ac3"), {"-b", kbps, "--rate", rate}),
    };
    for (const Bytes &out : outputs) {
      // noise_8000's stream ends with the closing frame already.
      ASSERT_GE(out.size(), want.size());
      EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
    }
  }
}

TEST_F(Inputs, OtherRatesComeOutAtAnAc3Rate) {
  REQUIRE_DECODER();
  // One second of a 1 kHz tone at half of full scale. The stream must be at
  // the expected rate, hold round(n * out / in) samples (so many frames,
  // and the duration in the summary), and decode to the same tone: level,
  // frequency and phase (no delay from the resampler).
  struct Case {
    const char *name;
    uint32_t in;
    uint16_t tag, bits;
    bool flac;
    std::vector<std::string> args;
    uint32_t out;
  } cases[] = {
      {"96 kHz WAV", 96000, 1, 24, false, {}, 48000},
      {"88.2 kHz FLAC", 88200, 1, 24, true, {}, 44100},
      {"192 kHz float WAV", 192000, 3, 32, false, {}, 48000},
      {"96 kHz, --rate 32000", 96000, 1, 24, false, {"--rate", "32000"}, 32000},
      {"44.1 kHz, --rate 48000", 44100, 1, 16, false, {"--rate", "48000"}, 48000},
      {"22.05 kHz WAV", 22050, 1, 16, false, {}, 44100},
      {"16 kHz FLAC", 16000, 1, 16, true, {}, 48000},
      {"48 kHz, --rate 24000", 48000, 1, 16, false, {"--rate", "24000"}, 24000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> s = clitest::tones(c.in, {1000, 1000}, c.in, 0.5);
    Fmt f;
    f.tag = c.tag;
    f.bits = c.bits;
    f.rate = c.in;
    const Bytes input = c.flac ? containertest::flac(s, 2, c.in, 24)
                               : wav({fmt_chunk(f), chunk("data", samples(s, c.tag, c.bits))});
    std::vector<std::string> args = c.args;
    args.push_back(file("in.wav", input));
    args.push_back(path("out.ac3"));
    RunResult r = enc(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("00:00:01.00"), std::string::npos) << r.err;
    EXPECT_NE(
        r.err.find("resampled " + std::to_string(c.in) + " -> " + std::to_string(c.out) + " Hz"),
        std::string::npos)
        << r.err;

    Decoded d = decode(path("out.ac3"));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.rate, c.out);
    const size_t n = c.out;  // one second
    size_t frames = (n + 1535) / 1536;
    if (frames * 1536 - n < 256) ++frames;
    EXPECT_EQ(d.frames, frames);
    ASSERT_GE(d.length(), n + 256);
    // The decoder's output lags by 256 samples.
    for (unsigned ch = 0; ch < 2; ++ch) {
      const Fit t = fit(d, ch, 1000, 256 + n / 4, 256 + 3 * n / 4, 256);
      EXPECT_NEAR(t.amplitude, 0.5, 0.005) << "channel " << ch;
      EXPECT_NEAR(t.phase, 0.0, 0.02) << "channel " << ch;
      EXPECT_NEAR(crossing_rate(d, ch, 256 + n / 4, 256 + 3 * n / 4), 1000.0, 2.0);
    }
  }
}

TEST_F(Inputs, ReducedRatesOnlyWhenAskedFor) {
  REQUIRE_DECODER();
  // Input at a half or quarter rate becomes a plain A/52 stream at the full
  // rate of its family (fscod 1 is 44.1 kHz, 0 is 48 kHz; bsid 8), unless
  // --rate names the reduced rate, which gives the bsid 9 or 10 stream and
  // its warning. Raw input's --raw-rate is the input's rate like a file's;
  // --rate alone with --raw is both.
  struct Case {
    const char *name;
    uint32_t in;
    std::vector<std::string> args;
    bool raw;
    uint32_t out;
    unsigned fscod, bsid;
  } cases[] = {
      {"22.05 kHz", 22050, {}, false, 44100, 1, 8},
      {"11.025 kHz", 11025, {}, false, 44100, 1, 8},
      {"24 kHz", 24000, {}, false, 48000, 0, 8},
      {"16 kHz", 16000, {}, false, 48000, 0, 8},
      {"12 kHz", 12000, {}, false, 48000, 0, 8},
      {"8 kHz", 8000, {}, false, 48000, 0, 8},
      {"22.05 kHz, --rate 22050", 22050, {"--rate", "22050"}, false, 22050, 1, 9},
      {"8 kHz, --rate 8000", 8000, {"--rate", "8000"}, false, 8000, 2, 10},
      {"48 kHz, --rate 24000", 48000, {"--rate", "24000"}, false, 24000, 0, 9},
      {"raw, --raw-rate 22050", 22050, {"--raw-rate", "22050"}, true, 44100, 1, 8},
      {"raw, --rate 22050", 22050, {"--rate", "22050"}, true, 22050, 1, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> s = clitest::tones(c.in / 2, {440, 660}, c.in, 0.5);
    std::vector<std::string> args = c.args;
    if (c.raw) {
      args.insert(args.end(), {"--raw", "--channels", "2", file("in.raw", samples(s, 1, 16))});
    } else {
      args.push_back(file("in.wav", pcm16_wav(s, 2, c.in)));
    }
    args.push_back(path("out.ac3"));
    RunResult r = enc(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string resampled =
        "resampled " + std::to_string(c.in) + " -> " + std::to_string(c.out) + " Hz";
    EXPECT_EQ(r.err.find(resampled) != std::string::npos, c.in != c.out) << r.err;
    const std::string warning =
        std::to_string(c.out) + " Hz gives a reduced-rate stream (bsid " + std::to_string(c.bsid);
    EXPECT_EQ(r.err.find(warning) != std::string::npos, c.bsid != 8) << r.err;
    EXPECT_EQ(r.err.find("warning") != std::string::npos, c.bsid != 8) << r.err;

    const Bytes out = read_file(path("out.ac3"));
    ASSERT_GT(out.size(), 6u);
    EXPECT_EQ(out[4] >> 6, c.fscod);
    EXPECT_EQ(out[5] >> 3, c.bsid);
    Decoded d = decode(path("out.ac3"));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.rate, c.out);
    EXPECT_EQ(d.crc_ok, d.frames);
    EXPECT_GE(d.frames, c.out / 2 / 1536);
  }
}

TEST_F(Inputs, MkvmergeReadsTheStreamOfA22kWav) {
#ifndef MKVMERGE_PATH
  GTEST_SKIP() << "mkvmerge is not installed (Debian: mkvtoolnix)";
#else
  // mkvmerge recognises no reduced-rate stream; the default one it takes
  // as an AC-3 track at 44100 Hz.
  const std::vector<int16_t> s = clitest::tones(22050, {440, 660}, 22050, 0.5);
  encode_ok(file("in.wav", pcm16_wav(s, 2, 22050)), path("out.ac3"));
  const RunResult r =
      clitest::run({MKVMERGE_PATH, "-J", path("out.ac3")}, {.out = path("ident.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes json = read_file(path("ident.json"));
  const std::string ident(json.begin(), json.end());
  EXPECT_TRUE(std::regex_search(ident, std::regex(R"("recognized":\s*true)"))) << ident;
  EXPECT_TRUE(std::regex_search(ident, std::regex(R"("codec":\s*"AC-3")"))) << ident;
  EXPECT_TRUE(std::regex_search(ident, std::regex(R"("audio_sampling_frequency":\s*44100\b)")))
      << ident;
  EXPECT_TRUE(std::regex_search(ident, std::regex(R"("audio_channels":\s*2\b)"))) << ident;
#endif
}

TEST_F(Inputs, EveryLayoutDecodesWithEachChannelInPlace) {
  REQUIRE_DECODER();
  // A tone per input channel; each decoded channel must carry the tones the
  // matrix gives it at their levels (-3 dB for the surrounds that share
  // Ls or Rs, and for a back centre in both), and nothing else: a channel
  // the input has no speaker for is silent. Tones by speaker:
  const double FL = 500, FR = 700, FC = 900, LFE = 60, BL = 1100, BR = 1300, SL = 1500, SR = 1700,
               BC = 1900;
  const double g = std::sqrt(0.5), level = 0.3;
  struct Want {
    double hz, gain;
  };
  struct Case {
    const char *name;
    std::optional<uint32_t> mask;
    bool flac;                            // FLAC without a mask: the order for the count
    std::vector<double> file_order;       // the tone of each file channel
    std::vector<std::vector<Want>> want;  // per decoded channel: L C R Ls Rs (LFE)
    const char *says;
  } cases[] = {
      {"7.1",
       0x63F,
       false,
       {FL, FR, FC, LFE, BL, BR, SL, SR},
       {{{FL, 1}}, {{FC, 1}}, {{FR, 1}}, {{BL, g}, {SL, g}}, {{BR, g}, {SR, g}}, {{LFE, 1}}},
       "7.1 folded down to 3/2+LFE"},
      {"6.1 FLAC",
       std::nullopt,
       true,
       {FL, FR, FC, LFE, BC, SL, SR},
       {{{FL, 1}}, {{FC, 1}}, {{FR, 1}}, {{SL, 1}, {BC, g}}, {{SR, 1}, {BC, g}}, {{LFE, 1}}},
       "6.1 folded down to 3/2+LFE"},
      {"7.0",
       0x637,
       false,
       {FL, FR, FC, BL, BR, SL, SR},
       {{{FL, 1}}, {{FC, 1}}, {{FR, 1}}, {{BL, g}, {SL, g}}, {{BR, g}, {SR, g}}},
       "7.0 folded down to 3/2"},
      // Silent channels where the input has none.
      {"2.1",
       0xB,
       false,
       {FL, FR, LFE},
       {{{FL, 1}}, {}, {{FR, 1}}, {}, {}, {{LFE, 1}}},
       "2.1 coded as 3/2+LFE"},
      {"3.1",
       0xF,
       false,
       {FL, FR, FC, LFE},
       {{{FL, 1}}, {{FC, 1}}, {{FR, 1}}, {}, {}, {{LFE, 1}}},
       "3.1 coded as 3/2+LFE"},
      {"4.1",
       0x3B,
       false,
       {FL, FR, LFE, BL, BR},
       {{{FL, 1}}, {}, {{FR, 1}}, {{BL, 1}}, {{BR, 1}}, {{LFE, 1}}},
       "4.1 coded as 3/2+LFE"},
      // The back centre in both surrounds at -3 dB.
      {"2/1",
       0x103,
       false,
       {FL, FR, BC},
       {{{FL, 1}}, {{FR, 1}}, {{BC, g}}, {{BC, g}}},
       "2/1 coded as 2/2"},
      {"3/1",
       0x107,
       false,
       {FL, FR, FC, BC},
       {{{FL, 1}}, {{FC, 1}}, {{FR, 1}}, {{BC, g}}, {{BC, g}}},
       "3/1 coded as 3/2"},
      {"mono tagged FL", 0x1, false, {FL}, {{{FL, 1}}}, "96 kbit/s"},
  };
  const std::vector<double> all = {FL, FR, FC, LFE, BL, BR, SL, SR, BC};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto channels = static_cast<uint16_t>(c.file_order.size());
    const std::vector<int16_t> s = clitest::tones(48000, c.file_order, 48000, level);
    const Bytes input =
        c.flac ? containertest::flac(s, channels, 48000) : pcm16_wav(s, channels, 48000, c.mask);
    RunResult r = enc({file("in.wav", input), path("out.ac3")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    Decoded d = decode(path("out.ac3"));
    ASSERT_EQ(d.status, 0);
    ASSERT_EQ(d.channels, c.want.size());
    // 0.8 s: a whole number of cycles of every tone.
    const size_t from = 256 + 4800, to = from + 38400;
    ASSERT_GE(d.length(), to);
    for (unsigned ch = 0; ch < d.channels; ++ch) {
      for (double hz : all) {
        double want = 0;
        for (const Want &w : c.want[ch])
          if (w.hz == hz) want = w.gain * level;
        EXPECT_NEAR(fit(d, ch, hz, from, to, 256).amplitude, want, 0.003)
            << "decoded channel " << ch << ", " << hz << " Hz";
      }
    }
  }
}

TEST_F(Inputs, SoxStreamedWavGivesNoWarning) {
  // sox writes 0x7FFFF000 as the data size (and that plus 36 as the RIFF
  // size) for a WAV it streams. Through a pipe and from a file the audio
  // that is there is encoded, with the summary alone on standard error.
  const std::vector<int16_t> s = music(30000, 2);
  const Bytes ref = encode_ok(file("ref.wav", pcm16_wav(s, 2, 48000)), path("ref.ac3"));
  Fmt f;
  const std::string sox = file(
      "sox.wav",
      wav({fmt_chunk(f), chunk("data", {}, 0x7FFFF000u) + samples(s, 1, 16)}, "RIFF", 0x7FFFF024u));
  RunResult r = piped(sox, path("piped.ac3"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(clitest::lines(r.err).size(), 1u) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(path("piped.ac3")), ref);
  r = enc({sox, path("file.ac3")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(path("file.ac3")), ref);
}

TEST_F(Inputs, IgnoreLengthReadsToTheEnd) {
  // The header says 4000 bytes of the 120000 there are.
  const std::vector<int16_t> s = music(30000, 2);
  Fmt f;
  const std::string in =
      file("in.wav", wav({fmt_chunk(f), chunk("data", {}, 4000) + samples(s, 1, 16)}));
  const Bytes first = encode_ok(in, path("header.ac3"));
  EXPECT_EQ(first,
            encode_ok(file("short.wav",
                           pcm16_wav(std::vector<int16_t>(s.begin(), s.begin() + 2000), 2, 48000)),
                      path("short.ac3")));
  EXPECT_EQ(encode_ok(in, path("all.ac3"), {"--ignore-length"}),
            encode_ok(file("ref.wav", pcm16_wav(s, 2, 48000)), path("ref.ac3")));
}

}  // namespace
