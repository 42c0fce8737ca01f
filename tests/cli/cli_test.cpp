// SPDX-License-Identifier: BSD-2-Clause
// ac3enc as a user runs it: the built binary on WAV files made here, its
// output checked byte for byte against other runs and decoded by a52check
// (liba52).
#include "container_builder.h"
#include "flac_builder.h"
#include "run_tool.h"
#include "tool_fixture.h"
#include "wav_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace wavtest;
using clitest::lines;
using clitest::Redirect;
using clitest::RunResult;

namespace {

using clitest::count_before;
using clitest::Decoded;
using clitest::frame_bytes_48k;
using clitest::tone_power;
using clitest::tones;
using Ac3enc = clitest::ToolTest;

TEST_F(Ac3enc, EveryInputFormatGivesTheSameStream) {
  // The same 16-bit signal in every container and sample format, with
  // sub-LSB offsets in the wider formats that the rounding must remove,
  // must give the very bytes of the plain 16-bit file.
  const std::vector<int16_t> s = music(20000, 2);
  const Bytes data16 = samples(s, 1, 16);
  const Bytes ref = encode_ok(file("ref.wav", pcm16_wav(s, 2, 48000)), path("ref.ac3"));
  // The 20000 sample frames plus 256 of coder delay make 20256, which needs 14 frames of 1536.
  // Fixing the length first keeps a broken reference from being the yardstick for the rows below.
  ASSERT_EQ(ref.size(), 14 * frame_bytes_48k(192));

  // Only the tag, the sample width and the mask vary here. Channel count and rate stay at the
  // defaults of Fmt, which have to agree with the 2 channels and 48000 Hz of the reference.
  auto with = [](uint16_t tag, uint16_t bits, std::optional<uint32_t> mask = {}) {
    Fmt f;
    f.tag = tag;
    f.bits = bits;
    f.ext_mask = mask;
    return fmt_chunk(f);
  };
  // All ones in a 32-bit size field. In RF64 and BW64 it sends the reader to the 64-bit sizes in
  // ds64; in plain RIFF it stands for a length not known when the header was written, so the data
  // runs to the end of the file.
  const uint32_t streamed = 0xFFFFFFFFu;
  // The 80000 data bytes are joined by 36 for the form type, the fmt chunk and the data header,
  // and by another 36 for the ds64 chunk itself. The last argument counts sample frames, 20000,
  // not single samples. The BW64 row passes 0 as its first size and must still decode, with 120000
  // data bytes at 24 bits.
  const Bytes rf64_chunks = ds64_chunk(36 + data16.size() + 36, data16.size(), s.size() / 2);
  // The offsets given to samples() stay below half a 16-bit step (0.45 at most), so rounding to
  // nearest gives back the original value while truncation would not for the negative ones. A
  // row's args go to ac3enc along with the two paths.
  struct Case {
    const char *name;
    Bytes file;
    std::vector<std::string> args;
  } cases[] = {
      {"8-bit", wav({with(1, 8), chunk("data", samples(s, 1, 8))}), {}},
      {"24-bit", wav({with(1, 24), chunk("data", samples(s, 1, 24, 0.45))}), {}},
      {"32-bit", wav({with(1, 32), chunk("data", samples(s, 1, 32, -0.45))}), {}},
      {"float", wav({with(3, 32), chunk("data", samples(s, 3, 32, 0.3))}), {}},
      {"double", wav({with(3, 64), chunk("data", samples(s, 3, 64, -0.3))}), {}},
      {"extensible 16-bit", wav({with(1, 16, 0x3), chunk("data", data16)}), {}},
      {"extensible float, mask 0", wav({with(3, 32, 0), chunk("data", samples(s, 3, 32))}), {}},
      {"RF64",
       wav({rf64_chunks, with(1, 16), chunk("data", data16, streamed)}, "RF64", streamed),
       {}},
      {"BW64",
       wav({ds64_chunk(0, data16.size() * 3 / 2, s.size() / 2), with(1, 24),
            chunk("data", samples(s, 1, 24), streamed)},
           "BW64", streamed),
       {}},
      {"streamed, data size 0", wav({with(1, 16), chunk("data", {}, 0) + data16}, "RIFF", 0), {}},
      {"streamed, data size 0xFFFFFFFF",
       wav({with(1, 16), chunk("data", {}, streamed) + data16}, "RIFF", streamed),
       {}},
      {"odd-sized and unknown chunks",
       wav({chunk("JUNK", Bytes(3, 7)), with(1, 16), chunk("LIST", Bytes(5, 9)),
            chunk("data", data16), chunk("id3 ", Bytes(11, 1))}),
       {}},
      {"raw", data16, {"--raw", "--rate", "48000", "--channels", "2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The raw row is also stored as in.wav, so its headerless bytes are accepted because of --raw
    // and not because of the file name.
    EXPECT_EQ(encode_ok(file("in.wav", c.file), path("out.ac3"), c.args), ref);
  }
}

TEST_F(Ac3enc, ClippedSamplesAreCounted) {
  std::vector<int16_t> s = music(4000, 2);
  Bytes data = samples(s, 3, 32);
  // Three samples past full scale.
  const float over[3] = {1.5f, -1.25f, 2.0f};
  // Overwrites interleaved samples 100, 107 and 114, that is byte offsets 400, 428 and 456. The
  // odd step of 7 puts them in both channels: left, right, left. Bytes are written lowest first,
  // as WAV needs on any host.
  for (int i = 0; i < 3; ++i) {
    uint32_t u;
    std::memcpy(&u, &over[i], 4);
    for (int k = 0; k < 4; ++k) data[4 * (100 + 7 * i) + k] = static_cast<uint8_t>(u >> (8 * k));
  }
  Fmt f;
  f.tag = 3;
  f.bits = 32;
  RunResult r = enc({file("in.wav", wav({fmt_chunk(f), chunk("data", data)})), path("o.ac3")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The count is of single samples, not of sample frames, and an exact 3 also shows that the rest
  // of the signal is not counted as clipped.
  EXPECT_EQ(count_before(r.err, "samples clipped"), 3) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "progress drawn on a non-terminal";
}

TEST_F(Ac3enc, ChannelsLandInTheirAc3Channels) {
  REQUIRE_DECODER();
  // Each WAV channel carries its own tone; each decoded channel must carry
  // the tone of the speaker it stands for. Tones by speaker:
  const double L = 500, R = 700, C = 900, Ls = 1100, Rs = 1300, Lfe = 60;
  // WAV keeps the centre third and the LFE fourth, while the decoder puts the centre second and
  // the LFE last. In the 5.1 rows the 900 Hz tone is therefore WAV channel 2 but decoded channel
  // 1. Masks 0x33 and 0x603 differ only in back against side speakers, and both must become the
  // surround pair.
  struct Case {
    const char *name;
    std::optional<uint32_t> mask;
    std::vector<double> wav_order;  // tones in the file's channel order
    std::vector<double> ac3_order;  // what the decoder must put out
    const char *verbose;            // what -v says about the stream
  } cases[] = {
      {"mono", 0x4, {C}, {C}, "acmod 1 (1/0"},
      {"stereo", {}, {L, R}, {L, R}, "acmod 2 (2/0"},
      {"3/0", {}, {L, R, C}, {L, C, R}, "acmod 3 (3/0"},
      {"quad", 0x33, {L, R, Ls, Rs}, {L, R, Ls, Rs}, "acmod 6 (2/2"},
      {"quad, side", 0x603, {L, R, Ls, Rs}, {L, R, Ls, Rs}, "acmod 6 (2/2"},
      {"3/2", {}, {L, R, C, Ls, Rs}, {L, C, R, Ls, Rs}, "acmod 7 (3/2"},
      {"5.1", {}, {L, R, C, Lfe, Ls, Rs}, {L, C, R, Ls, Rs, Lfe}, "acmod 7 (3/2"},
      {"5.1, mask", 0x3F, {L, R, C, Lfe, Ls, Rs}, {L, C, R, Ls, Rs, Lfe}, "LFE on"},
      {"5.1, side", 0x60F, {L, R, C, Lfe, Ls, Rs}, {L, C, R, Ls, Rs, Lfe}, "LFE on"},
  };
  // Each decoded channel is measured against all six tones, including those the input lacks, so a
  // swapped channel shows up as the wrong winner.
  const std::vector<double> all = {L, R, C, Ls, Rs, Lfe};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<uint16_t>(c.wav_order.size());
    const std::string in =
        file("in.wav", pcm16_wav(tones(48000, c.wav_order, 48000), n, 48000, c.mask));
    RunResult r = enc({"-v", in, path("out.ac3")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.verbose), std::string::npos) << r.err;
    Decoded d = decode(path("out.ac3"));
    ASSERT_EQ(d.status, 0);
    ASSERT_EQ(d.channels, n);
    for (unsigned ch = 0; ch < n; ++ch) {
      double best = 0, best_power = -1;
      for (double hz : all) {
        double p = tone_power(d, ch, hz, 4096);
        if (p > best_power) best = hz, best_power = p;
      }
      // The exact comparison of doubles is sound: best is a copy of one of the constants that
      // ac3_order is built from.
      EXPECT_EQ(best, c.ac3_order[ch]) << "decoded channel " << ch;
    }
  }
}

TEST_F(Ac3enc, EveryRateWithItsDefaultBitRate) {
  REQUIRE_DECODER();
  // The bsid follows the rate family: 8 for 48, 44.1 and 32 kHz, 9 for their halves, 10 for their
  // quarters. The default bit rate depends on the channel count as well, so the rows mix both.
  struct Case {
    uint32_t rate;
    uint16_t channels;
    int kbps;  // the default
    int bsid;
  } cases[] = {{48000, 1, 96, 8},  {44100, 2, 192, 8},  {32000, 6, 448, 8},
               {24000, 2, 96, 9},  {22050, 5, 192, 9},  {16000, 3, 128, 9},
               {12000, 4, 80, 10}, {11025, 6, 112, 10}, {8000, 1, 24, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch");
    // Half a second of signal, whatever the rate.
    const std::string in =
        file("in.wav", pcm16_wav(music(c.rate / 2, c.channels, c.rate), c.channels, c.rate));
    // The half and quarter rates only when asked for.
    RunResult r = enc({"-v", "--rate", std::to_string(c.rate), in, path("out.ac3")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("bsid " + std::to_string(c.bsid) + ","), std::string::npos) << r.err;
    // The leading comma and space anchor the number, so that an expected 96 cannot match inside a
    // longer figure such as 196. The comma after the bsid above does the same at its other end.
    std::string rate_text = ", ";
    rate_text += std::to_string(c.kbps);
    rate_text += " kbit/s";
    EXPECT_NE(r.err.find(rate_text), std::string::npos) << r.err;
    Decoded d = decode(path("out.ac3"));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.rate, c.rate);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.crc_ok, d.frames);
  }
}

TEST_F(Ac3enc, PipeGivesTheSameBytesAsFiles) {
  // A plain file, and a streamed one with chunks to skip, which a pipe
  // cannot seek over.
  const std::vector<int16_t> s = music(10000, 2);
  Fmt f;
  // The LIST body of 40001 bytes is odd, so a pad byte follows it; a reader that skips by reading
  // must count that byte too. The data size of 0 leaves only the end of the pipe to mark the end
  // of the samples.
  const Bytes inputs[] = {
      pcm16_wav(s, 2, 48000),
      wav({fmt_chunk(f), chunk("LIST", Bytes(40001, 3)), chunk("data", {}, 0) + samples(s, 1, 16)},
          "RIFF", 0),
  };
  for (const Bytes &w : inputs) {
    const std::string in = file("in.wav", w);
    const Bytes direct = encode_ok(in, path("direct.ac3"));
    // cat makes standard input a real pipe; a shell redirection would hand over a seekable file.
    // The status checked is that of ac3enc, the last command of the pipeline.
    RunResult r =
        clitest::run({"/bin/sh", "-c",
                      "cat '" + in + "' | '" AC3ENC_PATH "' - - > '" + path("piped.ac3") + "'"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("piped.ac3")), direct);
  }
}

TEST_F(Ac3enc, OutputThroughALinkOrIntoAFifo) {
  const std::string in = file("in.wav", pcm16_wav(music(5000, 2), 2, 48000));
  const Bytes want = encode_ok(in, path("plain.ac3"));

  // A symbolic link stays a link; the file it points to gets the stream.
  write_file(path("target.ac3"), {'o', 'l', 'd'});
  fs::create_symlink(path("target.ac3"), path("link.ac3"));
  encode_ok(in, path("link.ac3"));
  EXPECT_TRUE(fs::is_symlink(path("link.ac3")));
  EXPECT_EQ(read_file(path("target.ac3")), want);

  // A FIFO is written in place, not replaced by a file.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  Bytes got;
  // Opening a FIFO for writing blocks until a reader has it open, so the reader needs its own
  // thread, started before the run. It gets end of file when ac3enc closes its end, and got may be
  // looked at only after the join.
  std::thread reader([&] { got = read_file(path("fifo")); });
  RunResult r = enc({in, path("fifo")});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  // Had the run written a temporary file and renamed it over the output, as suits a regular file,
  // a plain file would now stand here.
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
  EXPECT_EQ(got, want);
}

TEST_F(Ac3enc, ParallelRunsMatchSingleRuns) {
  fs::create_directory(path("out"));
  std::vector<std::string> inputs;
  // Channel counts and lengths (9000 to 25000 sample frames) vary so that the five streams differ
  // and one stored under another's name would be noticed.
  const uint16_t channels[] = {1, 2, 6, 2, 5};
  for (int i = 0; i < 5; ++i)
    inputs.push_back(file("in" + std::to_string(i) + ".wav",
                          pcm16_wav(music(9000 + 4000 * i, channels[i]), channels[i], 48000)));
  // Three jobs for five inputs, so at least one job has to take a further file after its first.
  std::vector<std::string> args = {"-j", "3", "-o", path("out")};
  args.insert(args.end(), inputs.begin(), inputs.end());
  RunResult r = enc(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.err).size(), 6u) << r.err;  // one summary each, one for the batch
  EXPECT_EQ(lines(r.err).back(), "5 files: 5 encoded, 0 failed") << r.err;
  std::set<std::string> want;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "in" + std::to_string(i) + ".ac3";
    want.insert(name);
    EXPECT_EQ(read_file(path("out/" + name)), encode_ok(inputs[i], path("single.ac3"))) << name;
  }
  // Comparing the whole directory, not just the expected names, also catches temporary files left
  // behind.
  EXPECT_EQ(entries("out"), want);
}

TEST_F(Ac3enc, FlushFrameWhenThePaddingIsShorterThanTheDelay) {
  // The frame count is (samples + 256) / 1536, rounded up: 1280 + 256 just fills one frame, 1281
  // needs a second, 2816 + 256 just fills two. With 3072 samples the input itself fills two
  // frames, and a third is needed only to bring out the delayed tail.
  struct Case {
    size_t samples;
    size_t frames;
  } cases[] = {{1, 1}, {1280, 1}, {1281, 2}, {1536, 2}, {2816, 2}, {3000, 3}, {3072, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples");
    const Bytes out =
        encode_ok(file("in.wav", pcm16_wav(music(c.samples, 2), 2, 48000)), path("o.ac3"));
    EXPECT_EQ(out.size(), c.frames * frame_bytes_48k(192));
  }
  // The sizes above need no decoder; only the check of the decoded tail does.
  if (!have_decoder()) return;
  // A tone up to the very last sample of 2 whole frames: the decoder must
  // put out its last 256 samples too, at full level.
  const size_t n = 3072;
  encode_ok(file("in.wav", pcm16_wav(tones(n, {1000, 1000}, 48000), 2, 48000)), path("t.ac3"));
  Decoded d = decode(path("t.ac3"));
  ASSERT_EQ(d.status, 0);
  // The decoded signal lags the input by 256 samples, so input sample 3071 comes out at index
  // 3327.
  ASSERT_GE(d.length(), n + 256);
  double sum = 0;
  // This window holds input samples 2816 to 3071. Without the flush frame they would be missing
  // from the output.
  for (size_t i = n; i < n + 256; ++i) sum += d.at(i, 0) * d.at(i, 0);
  // A sine of peak 0.3 has an RMS of about 0.212. The tolerance of a quarter admits roughly 0.159
  // to 0.265, enough for coding loss but not for a tail that is silent or at half level.
  const double rms = std::sqrt(sum / 256), want = 0.3 / std::sqrt(2.0);
  EXPECT_NEAR(rms, want, want * 0.25);
}

TEST_F(Ac3enc, FramesThatDoNotFitBecomeSilence) {
  // Loud white noise at 40 kbit/s: the library cannot fit some frames.
  std::vector<int16_t> s(48000 * 2);
  // A fixed seed keeps the noise, and with it the set of frames that do not fit, the same in every
  // run.
  uint32_t x = 1;
  for (int16_t &v : s) {
    x = x * 1103515245u + 12345u;
    // The upper half of the state is used because the low bits of such a generator repeat after
    // short periods.
    v = static_cast<int16_t>(x >> 16);
  }
  RunResult r = enc({"-b", "40", file("noise.wav", pcm16_wav(s, 2, 48000)), path("o.ac3")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The count is optional: the first check fails if the summary does not mention replaced frames
  // at all, the next if it reports none.
  const auto replaced = count_before(r.err, "frames replaced");
  ASSERT_TRUE(replaced) << r.err;
  EXPECT_GT(*replaced, 0);
  EXPECT_NE(r.err.find("replaced by silence"), std::string::npos) << r.err;
  // The timing holds: ceil(48000 / 1536) frames, each of the one length.
  EXPECT_EQ(read_file(path("o.ac3")).size(), 32 * frame_bytes_48k(40));
  // -q drops the summary but not the warning.
  RunResult quiet = enc({"-q", "-b", "40", path("noise.wav"), path("q.ac3")});
  EXPECT_EQ(quiet.status, 0);
  // Exactly one line proves both halves: the summary is gone and the warning is still there.
  ASSERT_EQ(lines(quiet.err).size(), 1u) << quiet.err;
  EXPECT_NE(quiet.err.find("replaced by silence"), std::string::npos) << quiet.err;
  if (have_decoder()) {
    Decoded d = decode(path("o.ac3"));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.frames, 32u);
    EXPECT_EQ(d.crc_ok, 32u);
  }
}

TEST_F(Ac3enc, RefusesWhenNotEvenSilenceFits) {
  // Six channels of zeros, 4000 sample frames long. As the signal is already silent, replacing a
  // frame by silence cannot help, and the run has to be refused.
  const std::string in = file("in.wav", pcm16_wav(std::vector<int16_t>(6 * 4000), 6, 48000));
  write_file(path("out.ac3"), {'o', 'l', 'd'});
  RunResult r = enc({"-b", "32", in, path("out.ac3")});
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find(in), std::string::npos) << r.err;
  // A refused run must leave an earlier output as it was; the directory check after it shows that
  // no temporary file remains either.
  EXPECT_EQ(read_file(path("out.ac3")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(entries(), (std::set<std::string>{"in.wav", "out.ac3"}));

  // The bit rate it names is the lowest that works.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("lowest bit rate .* is (\\d+) kbit/s")))
      << r.err;
  const int lowest = std::stoi(m[1]);
  // The AC-3 bit rates in ascending order up to 128. The neighbour below the reported rate is
  // looked up here, so the order matters and no step may be left out.
  const int rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128};
  const int *at = std::find(std::begin(rates), std::end(rates), lowest);
  ASSERT_NE(at, std::end(rates));
  // 4000 + 256 samples round up to 3 frames.
  EXPECT_EQ(encode_ok(in, path("ok.ac3"), {"-b", std::to_string(lowest)}).size(),
            3 * frame_bytes_48k(lowest));
  // The claim of "lowest" is tested from both sides: the named rate encodes, the next one down is
  // refused. The guard keeps at[-1] inside the array.
  if (at != std::begin(rates)) {
    EXPECT_EQ(enc({"-b", std::to_string(at[-1]), in, path("no.ac3")}).status, 2);
  }
}

TEST_F(Ac3enc, ShortDataChunkIsEncodedAsFarAsItGoes) {
  // The header promises 10000 sample frames; 6000 are there.
  const std::vector<int16_t> s = music(6000, 2);
  Fmt f;
  // 6000 stereo frames of 16 bits are 24000 bytes, while the header says 40000; the difference is
  // the 16000 that the warning has to name.
  const std::string cut =
      file("cut.wav", wav({fmt_chunk(f), chunk("data", samples(s, 1, 16), 40000)}, "RIFF", 40036));
  RunResult r = enc({cut, path("cut.ac3")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lines(r.err).size(), 2u) << r.err;  // the warning and the summary
  EXPECT_NE(lines(r.err)[0].find(cut), std::string::npos) << r.err;
  EXPECT_NE(lines(r.err)[0].find("16000 bytes shorter"), std::string::npos) << r.err;
  // Nothing of what is there is lost: the same stream as the whole file.
  EXPECT_EQ(read_file(path("cut.ac3")),
            encode_ok(file("whole.wav", pcm16_wav(s, 2, 48000)), path("whole.ac3")));
}

TEST_F(Ac3enc, BadInputsFailWithOneLineAndNoOutput) {
  const Bytes data = samples(music(2000, 2), 1, 16);
  auto fmt = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                std::optional<uint32_t> mask = {}) {
    Fmt f;
    f.tag = tag;
    f.channels = channels;
    f.rate = rate;
    f.bits = bits;
    f.ext_mask = mask;
    return fmt_chunk(f);
  };
  // The sound format for the rows whose flaw lies elsewhere in the file.
  const Bytes good_fmt = fmt(1, 2, 48000, 16);
  // says is a piece of the one error line, chosen to show that the run failed for the intended
  // reason and not an earlier one. Mask 0x10B names front left, front right, LFE and back centre;
  // mask 0x7 sets three speaker bits for two channels. The last row has a good file, and only its
  // options are at fault.
  struct Case {
    const char *name;
    Bytes file;
    const char *says;
    std::vector<std::string> args;
  } cases[] = {
      {"empty file", {}, "empty file", {}},
      {"truncated header", Bytes{'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'A'}, "truncated", {}},
      {"wrong magic",
       Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
       "not a format ac3enc reads (starts with 'RIFX'",
       {}},
      {"not WAVE", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "'AVI '", {}},
      {"ADPCM", wav({fmt(2, 2, 48000, 4), chunk("data", data)}), "format tag 0x0002", {}},
      {"12-bit", wav({fmt(1, 2, 48000, 12), chunk("data", data)}), "12-bit", {}},
      {"0 channels", wav({fmt(1, 0, 48000, 16), chunk("data", data)}), "0 channels", {}},
      {"9 channels", wav({fmt(1, 9, 48000, 16), chunk("data", data)}), "9 channels", {}},
      {"unsupported layout",
       wav({fmt(1, 4, 48000, 16, 0x10B), chunk("data", data)}),
       "FL FR LFE BC",
       {}},
      {"mask for more channels",
       wav({fmt(1, 2, 48000, 16, 0x7), chunk("data", data)}),
       "3 speakers for 2 channels",
       {}},
      {"unsupported rate",
       wav({fmt(1, 2, 400000, 16), chunk("data", data)}),
       "400000 Hz is not supported",
       {}},
      {"huge chunk size",
       wav({good_fmt, chunk("LIST", Bytes(4, 0), 0xFFFFFFF0u), chunk("data", data)}),
       "runs past the end",
       {}},
      {"huge fmt chunk",
       wav({chunk("fmt ", Bytes(16, 0), 0x7FFFFFFFu), chunk("data", data)}),
       "too large",
       {}},
      {"fmt after data", wav({chunk("data", data), good_fmt}), "before the fmt chunk", {}},
      {"missing data", wav({good_fmt, chunk("LIST", Bytes(6, 0))}), "no data chunk", {}},
      {"missing fmt", wav({chunk("LIST", Bytes(6, 0))}), "no fmt chunk", {}},
      {"RF64 without ds64",
       wav({good_fmt, chunk("data", data, 0xFFFFFFFFu)}, "RF64", 0xFFFFFFFFu),
       "ds64",
       {}},
      {"bit rate not valid at the rate",
       wav({fmt(1, 2, 24000, 16), chunk("data", data)}),
       "valid: 16 20 24",
       {"-b", "640", "--rate", "24000"}},
  };
  const Bytes old = {'p', 'r', 'e', 'v'};
  for (const Case &c : cases) {
    // Each flaw is tried with and without an earlier output: a failed run must neither create the
    // file nor touch the one that is there.
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", OUTPUT exists" : ""));
      // Clears what the previous round left, so that the round without an output starts without
      // one.
      fs::remove(path("out.ac3"));
      if (existing) write_file(path("out.ac3"), old);
      const std::string in = file("in.wav", c.file);
      std::vector<std::string> args = c.args;
      args.push_back(in);
      args.push_back(path("out.ac3"));
      RunResult r = enc(args);
      EXPECT_TRUE(r.status == 1 || r.status == 2) << r.status;
      ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
      // The message has to name the input, followed by a colon, so that the user can tell which
      // file of several failed.
      EXPECT_NE(r.err.find(in + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      const std::set<std::string> want =
          existing ? std::set<std::string>{"in.wav", "out.ac3"} : std::set<std::string>{"in.wav"};
      if (existing) {
        EXPECT_EQ(read_file(path("out.ac3")), old);
      }
      EXPECT_EQ(entries(), want);
    }
  }
}

TEST_F(Ac3enc, UsageErrors) {
  const std::string in = file("in.wav", pcm16_wav(music(2000, 2), 2, 48000));
  file("b.wav", pcm16_wav(music(2000, 2), 2, 48000));
  fs::create_directories(path("x"));
  // Has the same base name as in.wav but lies in another directory. With -o both would become
  // in.ac3 in one place, which must be refused before either is written.
  const std::string twin = file("x/in.wav", pcm16_wav(music(2000, 2), 2, 48000));
  const std::string out = path("out.ac3");
  // One command line per row, from missing arguments to conflicting ones. With -o DIR the output
  // name comes from the input's, so standard input has none to offer; and the last row would
  // overwrite its own input.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {in, out, path("b.wav")},
      {"--frobnicate", in, out},
      {"-b", "33", in, out},
      {"-b", "fast", in, out},
      {"-b"},
      {"--raw", "--rate", "48000", in, out},
      {"--rate", "96000", in, out},
      {"--channels", "2", in, out},
      {"-j", "0", "-o", dir_, in},
      {"-o", dir_, "-"},
      {"-o", path("x"), in, twin},
      {in, in},
  };
  for (const auto &args : cases) {
    std::string shown;
    for (const std::string &a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    RunResult r = enc(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // No row may leave anything behind, neither an output nor a temporary file, in the directory
  // that two rows also name as DIR.
  EXPECT_EQ(entries(), (std::set<std::string>{"in.wav", "b.wav", "x"}));
  // Relies on music() giving the same samples for the same arguments. It matters most for the row
  // that names in.wav as both input and output.
  EXPECT_EQ(read_file(in), pcm16_wav(music(2000, 2), 2, 48000));
  for (const char *flag : {"--help", "--version"}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(enc({flag}).status, 0);
    // Into a full device: the write error is reported, with status 1.
    RunResult full = enc({flag}, {.out = "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "ac3enc: standard output: write error: No space left on device\n");
  }
}

// An option that does nothing for the input it is given with is warned
// about, and the run goes on.
TEST_F(Ac3enc, OptionsThatDoNothingAreWarnedAbout) {
  const std::vector<int16_t> s = music(3000, 2);
  const std::string wav = file("in.wav", pcm16_wav(s, 2, 48000));
  const std::string flac = file("in.flac", containertest::flac(s, 2, 48000));
  const std::string aiff = file("in.aiff", containertest::aiff(s, 2, 48000));
  const std::string raw = file("in.pcm", samples(s, 1, 16));
  const std::string out = path("o.ac3");
  const std::string ignored = "--ignore-length is for WAV input; it does nothing for ";
  // An empty warning means that standard error must stay empty: --ignore-length has a use with
  // WAV, and -j is accepted with -o even for a single input. The test does not create dir, so that
  // run has to make it.
  const struct {
    std::vector<std::string> args;
    std::string warning;  // the whole of standard error with -q
  } cases[] = {
      {{"--ignore-length", wav, out}, ""},
      {{"--ignore-length", flac, out},
       "ac3enc: warning: " + flac + ": " + ignored + "this FLAC input\n"},
      {{"--ignore-length", aiff, out},
       "ac3enc: warning: " + aiff + ": " + ignored + "this AIFF input\n"},
      {{"--ignore-length", "--raw", "--rate", "48000", "--channels", "2", raw, out},
       "ac3enc: warning: " + raw + ": " + ignored + "raw input\n"},
      {{"-j", "2", wav, out},
       "ac3enc: warning: -j (--jobs) is for several inputs with -o DIR; one file is encoded, so "
       "it does nothing\n"},
      {{"-j", "2", "-o", path("dir"), wav}, ""},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    // The label takes the second argument from the end: the input file, or the directory in the
    // row that uses -o.
    SCOPED_TRACE(args[0] + " " + args[args.size() - 2]);
    // With -q the summary is dropped, so the whole of standard error can be compared with the
    // warning.
    args.insert(args.begin(), "-q");
    RunResult r = enc(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.warning);
  }
}

// The options --help lists (from the parser's own tables) and those the man
// page's OPTIONS section describes are the same, long names and short ones.
TEST_F(Ac3enc, ManPageDescribesTheOptionsOfHelp) {
  const std::string help_file = path("help.txt");
  ASSERT_EQ(enc({"--help"}, {.out = help_file}).status, 0);
  const Bytes help_bytes = read_file(help_file);
  std::set<std::string> listed;
  // Groups 1 and 2 are the short and long name of a line such as "  -b, --bitrate"; group 3 is the
  // long name of an option without a short one, indented to the same column. Wrapped help text
  // matches neither form.
  const std::regex option_head(R"(^  (-[A-Za-z]), --([a-z-]+)|^      --([a-z-]+))");
  for (const std::string &line : lines(std::string(help_bytes.begin(), help_bytes.end()))) {
    std::smatch m;
    if (!std::regex_search(line, m, option_head)) continue;
    if (m[1].matched) listed.insert(m[1]);
    listed.insert("--" + std::string(m[2].matched ? m[2] : m[3]));
  }
  // Guards the final comparison: if the help layout changed and the pattern found next to nothing,
  // the test should stop here.
  ASSERT_GT(listed.size(), 20u);

  const Bytes raw = read_file(AC3ENC_MAN_PAGE);
  std::string page(raw.begin(), raw.end());
  // Searching from start + 1 steps past the OPTIONS heading to the next section. If OPTIONS is the
  // last section, end is npos and substr takes the rest of the page.
  const size_t start = page.find("\n.SH OPTIONS"), end = page.find("\n.SH ", start + 1);
  ASSERT_NE(start, std::string::npos);
  page = page.substr(start, end - start);
  std::set<std::string> described;
  // The line after each .TP names the option: \fB\-b\fR, \fB\-\-bitrate\fR ...
  const std::regex dashes(R"((\\-\\-[a-z]+(?:\\-[a-z]+)*|\\-[A-Za-z]\b))");
  std::vector<std::string> page_lines = lines(page);
  // Stops one line early, as a .TP on the last line would have no heading after it.
  for (size_t i = 0; i + 1 < page_lines.size(); ++i) {
    if (page_lines[i] != ".TP") continue;
    const std::string &head = page_lines[i + 1];
    for (auto it = std::sregex_iterator(head.begin(), head.end(), dashes);
         it != std::sregex_iterator(); ++it) {
      std::string name = it->str();
      // Dropping the backslashes turns \-\-ignore\-length into --ignore-length, the form collected
      // from the help.
      name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
      described.insert(name);
    }
  }
  EXPECT_EQ(described, listed);
}

// Starts ac3enc reading a pipe; returns its pid and the pipe's write end.
std::pair<pid_t, int> start_on_pipe(const std::vector<std::string> &argv, int err_fd) {
  // The child gets the read end as standard input, and err_fd as both standard output and standard
  // error. The parent closes its own copy of the read end, so that writing fails once the child is
  // gone. The caller owns the returned write end, and closing it ends the child's input. Both
  // values are -1 if no pipe could be made.
  int p[2];
  if (pipe(p) != 0) return {-1, -1};
  pid_t pid = clitest::spawn(argv, p[0], err_fd, err_fd);
  close(p[0]);
  return {pid, p[1]};
}

// A write to a pipe may take only part of the data, so the loop goes on from where it stopped.
// False means that an error or a write of nothing came before the end.
bool write_all(int fd, const Bytes &b) {
  size_t at = 0;
  while (at < b.size()) {
    ssize_t n = write(fd, b.data() + at, b.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

TEST_F(Ac3enc, InterruptLeavesNoPartialFile) {
  Fmt f;
  // With a data size of 0 the length is open, so ac3enc has to go on reading until the pipe is
  // closed.
  const Bytes head = wav({fmt_chunk(f), chunk("data", {}, 0)}, "RIFF", 0);
  const Bytes body = samples(music(48000, 2), 1, 16);
  const Bytes old = {'k', 'e', 'e', 'p'};
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    write_file(path("out.ac3"), old);
    // Without this, writing to a child that has already ended would kill the test program; now
    // write_all returns false.
    signal(SIGPIPE, SIG_IGN);
    auto [pid, feed] = start_on_pipe({AC3ENC_PATH, "-", path("out.ac3")}, 2);
    ASSERT_GT(pid, 0);
    // The 192000 bytes of samples exceed the usual 64 KiB pipe buffer on Linux, so this normally
    // returns only after the child has read a good part. feed stays open, so the run cannot finish
    // by itself.
    ASSERT_TRUE(write_all(feed, head + body));
    // Wait until the temporary file is there, then stop the run mid-way.
    bool temp_seen = false;
    // Polls for up to 500 times 10 ms, about 5 seconds. out.ac3 is there from the start, so a
    // second entry must be the temporary file.
    for (int i = 0; i < 500 && !temp_seen; ++i) {
      temp_seen = entries().size() > 1;
      if (!temp_seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(temp_seen);
    kill(pid, sig);
    int ws = 0;
    waitpid(pid, &ws, 0);
    // Closed only after the child has been waited for: an earlier end of input would let it
    // complete the file normally.
    close(feed);
    // The process has to die of the signal itself, not exit with a status of its own, so that a
    // calling shell can tell it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << ws;
    EXPECT_EQ(entries(), std::set<std::string>{"out.ac3"});
    EXPECT_EQ(read_file(path("out.ac3")), old);
  }
}

TEST_F(Ac3enc, ProgressLineOnATerminal) {
  // Standard error on a terminal; the input comes through a pipe whose
  // last part is held back until the progress line has been drawn twice
  // (so once with all of the first part read). The share done shows where
  // the length is known, never above 100 % (a FLAC file whose header gives
  // half its length); a piped W64 has no length that libsndfile can tell,
  // and shows none rather than a share stuck at 0 %.
  const std::vector<int16_t> pcm = music(48000, 2);
  Bytes short_flac = containertest::flac(pcm, 2, 48000);
  // Bytes 21 to 25 are patched below, so all of them must exist.
  ASSERT_GT(short_flac.size(), 26u);
  // STREAMINFO's 36-bit sample count: the low 4 bits of byte 21, bytes 22-25.
  short_flac[21] &= 0xF0;
  for (int i = 0; i < 4; ++i) short_flac[22 + i] = static_cast<uint8_t>(24000u >> (24 - 8 * i));
  // held must be smaller than the input. For WAV and W64 it is half of the sample data: 96000 of
  // 192000 bytes, and 144000 of 288000 at 24 bits.
  struct Case {
    const char *name;
    Bytes input;
    bool share;   // a share done is shown
    size_t held;  // bytes held back
  } cases[] = {
      {"WAV", pcm16_wav(pcm, 2, 48000), true, 48000 * 2},
      {"W64", containertest::w64(pcm, 2, 48000), false, 48000 * 3},
      {"FLAC whose header says half", short_flac, true, short_flac.size() / 5},
  };
  // Matches one drawn line: a turning bar in brackets, the share if there is one, the time done
  // and the speed.
  const std::regex drawn_re("\\[[|/\\\\-]\\] (\\d+% )?00:00:\\d\\d\\.\\d\\d [0-9.]+x realtime");
  const std::regex share_re("\\] (\\d+)% ");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes &w = c.input;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // forkpty puts all three standard streams on the new terminal; only standard input is then
      // replaced by the pipe.
      dup2(p[0], 0);
      // If the child kept this write end, its own input would never reach end of file.
      close(p[1]);
      execl(AC3ENC_PATH, AC3ENC_PATH, "-", path("o.ac3").c_str(), static_cast<char *>(nullptr));
      // Reached only if execl fails. _exit leaves without running the exit handlers copied from
      // the test program.
      _exit(127);
    }
    close(p[0]);
    // Written by the loop that reads the terminal and polled by the feeder thread, hence atomic.
    std::atomic<int> draws{0};
    // Feeding and reading have to go on at the same time. In one thread, a full pipe could block
    // the test while ac3enc waits for its terminal output to be read.
    std::thread feeder([&] {
      const auto head = static_cast<long>(w.size() - c.held);
      write_all(p[1], Bytes(w.begin(), w.begin() + head));
      // Waits at most about 20 seconds. After that the rest is sent anyway, so a missing progress
      // line ends in the failed check on draws and not in a hang.
      for (int i = 0; i < 2000 && draws < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      write_all(p[1], Bytes(w.begin() + head, w.end()));
      close(p[1]);
    });
    std::string screen;
    char buf[1024];
    // Once the child has ended and its side of the terminal is closed, read returns an error on
    // Linux, or 0 elsewhere; both end the loop.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) {
      screen.append(buf, static_cast<size_t>(n));
      // Counts over all the text so far, since one drawn line may arrive split between two reads.
      draws = static_cast<int>(std::distance(
          std::sregex_iterator(screen.begin(), screen.end(), drawn_re), std::sregex_iterator()));
    }
    feeder.join();
    int ws = 0;
    waitpid(pid, &ws, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << screen;
    EXPECT_GE(draws, 2) << screen;
    std::vector<int> shares;
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), share_re);
         it != std::sregex_iterator(); ++it)
      shares.push_back(std::stoi((*it)[1]));
    if (c.share) {
      ASSERT_FALSE(shares.empty()) << screen;
      // A share that never leaves 0 % would pass the upper limit below, so the last one drawn has
      // to be above it.
      EXPECT_GT(shares.back(), 0) << screen;
      for (int share : shares) EXPECT_LE(share, 100) << screen;
    } else {
      EXPECT_TRUE(shares.empty()) << screen;
    }
    EXPECT_NE(screen.find("-> " + path("o.ac3") + ": 32 frames"), std::string::npos) << screen;
  }
}

TEST_F(Ac3enc, DemoSampleEncodes) {
  RunResult r = enc({AC3ENC_SAMPLES "/demo.wav", path("demo.ac3")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without the decoder only the exit status is checked. More than 50 frames means over 76800
  // samples per channel, so a stream cut off early does not pass.
  if (have_decoder()) {
    Decoded d = decode(path("demo.ac3"));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.channels, 2u);
    EXPECT_GT(d.frames, 50u);
  }
}

}  // namespace
