// SPDX-License-Identifier: BSD-2-Clause
// ac3enc --spdif: the IEC 61937 form of the stream, checked against the
// reference bursts of the vector streams, in both containers, and its
// refusals.
#include "run_tool.h"
#include "wav_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "../host/iec61937_reader.h"

#ifndef AC3ENC_PATH
#error "AC3ENC_PATH must name the ac3enc binary"
#endif

namespace fs = std::filesystem;
using clitest::RunResult;
using wavtest::Bytes;

namespace {

// Bytes in one burst period: an AC-3 frame covers 1536 samples and goes out in the time of 1536
// stereo 16-bit frames, so 1536 * 4 = 6144, whatever the bit rate.
constexpr size_t kBurst = 6144;

// read_file gives empty Bytes when it cannot open a file, so a missing reference shows up as a
// failed size check, not as an error here.
Bytes data_file(const std::string &name) {
  return wavtest::read_file(std::string(AC3KRN_TEST_DATA) + "/" + name);
}

// Does no bounds check: b must hold at least at + 4 bytes, which is why the header checks below
// come after an ASSERT on the file's size. The top byte is cast first because a value of 128 or
// more shifted by 24 would not fit an int.
uint32_t le32(const Bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class Spdif : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = clitest::make_scratch_dir("ac3enc-spdif");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // args is taken by value so that the binary's path can be put in front, where it serves both as
  // argv[0] and as the path execv runs. A status of -1 means a signal ended it or a redirect file
  // could not be opened.
  RunResult enc(std::vector<std::string> args, const clitest::Redirect &io = {}) const {
    args.insert(args.begin(), AC3ENC_PATH);
    return clitest::run(args, io);
  }

  std::string dir_;
};

// The A/52-ordered vector input in the WAV order that --raw reads.
Bytes to_wav_order(const Bytes &a52, unsigned channels) {
  if (channels != 6) return a52;
  // WAV FL FR FC LFE BL BR from A/52 L C R Ls Rs LFE.
  const unsigned from[6] = {0, 2, 1, 5, 3, 4};
  Bytes out(a52.size());
  for (size_t f = 0; f < a52.size() / 12; ++f)
    for (unsigned c = 0; c < 6; ++c) {
      // A frame is 6 channels of 2 bytes, and from[c] is the A/52 position of WAV channel c. For
      // the LFE, c = 3 and from[3] = 5, so bytes 10 and 11 of the input frame move to bytes 6 and
      // 7.
      out[12 * f + 2 * c] = a52[12 * f + 2 * from[c]];
      out[12 * f + 2 * c + 1] = a52[12 * f + 2 * from[c] + 1];
    }
  return out;
}

// Encodes each vector twice with the same options, once as bursts and once as plain AC-3. The
// bursts are compared with the reference, then unwrapped and compared with the plain stream.
TEST_F(Spdif, SameBurstsAsTheReference) {
  struct Case {
    const char *stream, *input, *rate, *kbps, *channels;
  } cases[] = {
      {"noise_48000_448k_6ch", "noise_48000_6ch", "48000", "448", "6"},
      {"sine_48000_192k_2ch", "sine_48000_2ch", "48000", "192", "2"},
      {"chirp_44100_128k_2ch", "chirp_44100_2ch", "44100", "128", "2"},
      {"chirp_32000_96k_1ch", "chirp_32000_1ch", "32000", "96", "1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stream);
    const std::string in = path("in.raw");
    wavtest::write_file(in, to_wav_order(data_file(std::string("vectors/") + c.input + ".s16le"),
                                         static_cast<unsigned>(std::atoi(c.channels))));
    const std::vector<std::string> raw = {"-q",         "--raw",    "--rate", c.rate,
                                          "--channels", c.channels, "-b",     c.kbps};
    auto args = [&](std::vector<std::string> extra) {
      std::vector<std::string> a = raw;
      a.insert(a.end(), extra.begin(), extra.end());
      return a;
    };
    RunResult r = enc(args({"--spdif", in, path("out.iec")}));
    ASSERT_EQ(r.status, 0) << r.err;
    r = enc(args({in, path("out.ac3")}));
    ASSERT_EQ(r.status, 0) << r.err;

    const Bytes bursts = wavtest::read_file(path("out.iec"));
    const Bytes want = data_file(std::string("iec61937/") + c.stream + ".iec.s16le");
    // The 40 frames of the vector, then the frame that brings out the last
    // 256 samples.
    ASSERT_EQ(bursts.size(), want.size() + kBurst);
    // Compares only as far as the reference goes; the size check above keeps this from reading
    // past the end of bursts.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bursts.begin()))
        << "differs from the reference";
    // This also covers the last burst, which the reference does not have.
    const iectest::Stream read = iectest::unwrap(bursts);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_TRUE(read.frames() == wavtest::read_file(path("out.ac3"))) << "not the frames of ac3enc";
  }
}

TEST_F(Spdif, WavOrRawByTheOutputName) {
  const std::string in = path("in.wav");
  // The 100 samples left over and the 256 that still have to be brought out fit together in a
  // fourth frame (356 of 1536), so four bursts are expected, not five.
  const unsigned frames = 3 * 1536 + 100;
  wavtest::write_file(in, wavtest::pcm16_wav(wavtest::music(frames, 6, 44100), 6, 44100));
  ASSERT_EQ(enc({"-q", "--spdif", in, path("out.raw")}).status, 0);
  const Bytes raw = wavtest::read_file(path("out.raw"));
  ASSERT_EQ(raw.size(), 4 * kBurst);  // the last frame zero-padded by 1436 samples, no more
  ASSERT_TRUE(iectest::unwrap(raw).ok());

  // The upper-case name checks that the extension is matched without regard to case. Both files
  // must carry the payload of the raw run above.
  for (const char *name : {"out.wav", "OUT.WAV"}) {
    SCOPED_TRACE(name);
    RunResult r = enc({"-q", "--spdif", in, path(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes w = wavtest::read_file(path(name));
    ASSERT_EQ(w.size(), 44 + raw.size());
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8-byte header: 44 - 8 = 36, plus 4 * 6144 = 24576 bytes of
    // bursts, gives 24612.
    EXPECT_EQ(le32(w, 4), 36 + raw.size());
    EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(w, 16), 16u);
    // Two 16-bit fields are read as one little-endian word, the first in the low half. The channel
    // count is 2 although the input has 6, since it describes the carrier and not the programme.
    EXPECT_EQ(le32(w, 20), 1u | 2u << 16);  // integer PCM, two channels
    EXPECT_EQ(le32(w, 24), 44100u);
    EXPECT_EQ(le32(w, 28), 44100u * 4);
    EXPECT_EQ(le32(w, 32), 4u | 16u << 16);  // four bytes a frame, 16 bits
    EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
    EXPECT_EQ(le32(w, 40), raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), w.begin() + 44));
  }

  // Standard output is always raw.
  RunResult r = enc({"-q", "--spdif", in, "-"}, {"/dev/null", path("stdout.raw")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(wavtest::read_file(path("stdout.raw")), raw);
}

TEST_F(Spdif, RewrittenMetadataReachesThePreamble) {
  // The bsmod in Pc is read from each frame as it goes out, after ac3enc
  // rewrote its bsi.
  const std::string in = path("in.wav");
  wavtest::write_file(in, wavtest::pcm16_wav(wavtest::music(3 * 1536, 2), 2, 48000));
  // Both runs must get the same metadata options, or the frame comparison at the end would fail.
  RunResult r =
      enc({"-q", "--spdif", "--bsmod", "commentary", "--dialnorm", "24", in, path("out.iec")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = enc({"-q", "--bsmod", "commentary", "--dialnorm", "24", in, path("out.ac3")});
  ASSERT_EQ(r.status, 0) << r.err;
  const iectest::Stream read = iectest::unwrap(wavtest::read_file(path("out.iec")));
  ASSERT_TRUE(read.ok()) << read.error;
  // Without this the loop below would pass on a stream with no bursts.
  ASSERT_FALSE(read.bursts.empty());
  for (const iectest::Burst &b : read.bursts) EXPECT_EQ(b.bsmod, 5u);
  EXPECT_TRUE(read.frames() == wavtest::read_file(path("out.ac3"))) << "not the frames of ac3enc";
}

TEST_F(Spdif, RefusesRatesAndModesItCannotServe) {
  for (uint32_t rate : {24000u, 22050u, 8000u}) {
    SCOPED_TRACE(rate);
    const std::string in = path("in.wav");
    wavtest::write_file(in, wavtest::pcm16_wav(wavtest::music(2000, 2, rate), 2, rate));
    // Without --rate the input would be resampled to a full rate.
    RunResult r = enc({"--spdif", "--rate", std::to_string(rate), in, path("out.wav")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("48000, 44100 or 32000 Hz, not at " + std::to_string(rate)),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(rate == 22050 ? "--rate 44100 resamples" : "--rate 48000 resamples"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("out.wav")));
    // Without --rate the input is resampled to a full rate, which S/PDIF takes.
    r = enc({"-q", "--spdif", in, path("out.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(path("out.wav")));
    fs::remove(path("out.wav"));
  }
  // Batches, an OUTPUT named after the input, and --dialnorm auto (which
  // rewrites finished AC-3 frames) do not go with it.
  for (std::vector<std::string> args : {std::vector<std::string>{"-o", dir_, path("in.wav")},
                                        {path("in.wav")},
                                        {"--dialnorm", "auto", path("in.wav"), path("o.wav")}}) {
    args.insert(args.begin(), "--spdif");
    RunResult r = enc(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_NE(r.err.find("--spdif"), std::string::npos) << r.err;
  }
}

}  // namespace
