// SPDX-License-Identifier: BSD-2-Clause
// The input side of ac3enc beyond WAV, on its own: recognising containers by
// content, the FLAC and libsndfile readers (from memory and from a pipe),
// the channel layouts and their fold-down, and the resampler's rate and
// length.
#include "channel_map.h"
#include "container_builder.h"
#include "flac_builder.h"
#include "input_format.h"
#include "input_pipeline.h"
#include "reader_support.h"
#include "resampler.h"
#include "wav_builder.h"
#include "wav_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include <signal.h>
#include <unistd.h>

using namespace wavtest;
using namespace ac3enc;
using namespace readertest;

namespace {

// A real pipe with a thread writing `b` into it, read through FdSource.
class Pipe {
 public:
  // The thread holds a reference to the caller's bytes, not a copy, so they must outlive this
  // object. Ignoring SIGPIPE applies to the whole process and is not undone afterwards.
  explicit Pipe(const Bytes &b) {
    signal(SIGPIPE, SIG_IGN);  // a reader that stops early ends the writer with EPIPE
    if (pipe(fd_) != 0) return;
    writer_ = std::thread([this, &b] {
      // A write to a pipe may take only part of what it is given, so the loop goes on from where
      // the last one stopped.
      for (size_t at = 0; at < b.size();) {
        const ssize_t n = write(fd_[1], b.data() + at, b.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      // Closing the write end is what lets the reader see the end of the input; without it a read
      // after the last byte would wait for ever.
      close(fd_[1]);
    });
    source_.emplace(fd_[0]);
  }
  // The order matters: a writer blocked on a full pipe wakes only once the read end is closed, so
  // joining first could hang the test.
  ~Pipe() {
    close(fd_[0]);  // a writer still waiting gets EPIPE
    if (writer_.joinable()) writer_.join();
  }
  FdSource &source() { return *source_; }

 private:
  int fd_[2] = {-1, -1};
  std::thread writer_;
  // Optional because the descriptor it reads from exists only after pipe() has succeeded in the
  // constructor's body.
  std::optional<FdSource> source_;
};

TEST(InputFormat, RecognisedByContent) {
  const std::vector<int16_t> s = music(100, 2);
  using containertest::Aiff;
  // The heads are whole files for the known containers and bare openings for the unknown ones. The
  // last of these has a valid FORM tag but another form type, so the first four bytes alone must
  // not decide.
  struct Case {
    Bytes head;
    Container want;
  } cases[] = {
      {pcm16_wav(s, 2, 48000), Container::Wav},
      {containertest::flac(s, 2, 48000), Container::Flac},
      {containertest::aiff(s, 2, 48000), Container::Aiff},
      {containertest::aiff(s, 2, 48000, Aiff::Sowt), Container::Aifc},
      {containertest::w64(s, 2, 48000), Container::W64},
      {containertest::caf(s, 2, 48000), Container::Caf},
      {Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0}, Container::Unknown},
      {Bytes{'I', 'D', '3', 4, 0, 0, 0, 0}, Container::Unknown},
      {Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 0, '8', 'S', 'V', 'X'}, Container::Unknown},
  };
  for (const Case &c : cases) {
    // At most kDetectBytes are shown to the detector, however long the file is, and the 8-byte
    // heads go in at their own length, so it must cope with less than the full amount.
    EXPECT_EQ(detect_container(c.head.data(), std::min(c.head.size(), kDetectBytes)), c.want)
        << container_name(c.want);
  }
  // The fourth byte, 4, is not printable, so the message has to show it as the escape \x04.
  const Bytes id3 = {'I', 'D', '3', 4, 0, 0};
  MemorySource src(id3.data(), id3.size());
  EXPECT_NE(error_of([&] { open_reader(src); })
                .find("starts with 'ID3\\x04'; it reads WAV, RF64, BW64, W64, FLAC, AIFF, AIFF-C "
                      "and CAF"),
            std::string::npos);
  // A source with no bytes gets its own message rather than one quoting the bytes it starts with.
  MemorySource empty(nullptr, 0);
  EXPECT_EQ(error_of([&] { open_reader(empty); }), "empty file");
}

TEST(FlacReader, EverySampleSizeReadsExactly) {
  // The test signal lies on a grid of 256, so even 8 bits carry it exactly.
  const std::vector<int16_t> s = music(10000, 2);
  for (unsigned bits : {8u, 12u, 16u, 20u, 24u, 32u}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    const Bytes f = containertest::flac(s, 2, 44100, bits);
    ASSERT_FALSE(f.empty());
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(pipe ? "pipe" : "memory");
      PipeLike p(f);
      MemorySource m(f.data(), f.size());
      std::unique_ptr<SampleReader> r = open_reader(pipe ? static_cast<ByteSource &>(p) : m);
      EXPECT_EQ(r->container(), "FLAC");
      EXPECT_EQ(r->encoding(), std::to_string(bits) + "-bit FLAC");
      EXPECT_EQ(r->format().sample_rate, 44100u);
      EXPECT_EQ(r->expected_frames(), 10000u);
      EXPECT_FALSE(r->format().channel_mask);
      EXPECT_EQ(read_all(*r, 1536), s);
      EXPECT_EQ(r->shortfall(), "");
    }
  }
  // The channel-mask tag of a FLAC file in another layout, its key in any
  // case (Vorbis comment keys are case-insensitive). FL FR FC BC is 3/1,
  // not the 2/2 of four channels without a mask.
  const std::vector<int16_t> quad = music(2000, 4);
  for (const char *key : {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "waveformatextensible_channel_mask",
                          "WaveFormatExtensible_Channel_Mask"}) {
    SCOPED_TRACE(key);
    const Bytes f = containertest::flac(quad, 4, 48000, 16, 0x107, key);
    MemorySource m(f.data(), f.size());
    std::unique_ptr<SampleReader> r = open_reader(m);
    EXPECT_EQ(r->format().channel_mask, 0x107u);
    EXPECT_EQ(map_channels(4, r->format().channel_mask).input_name, "3/1 (FL FR FC BC)");
    EXPECT_EQ(read_all(*r), quad);
  }
}

TEST(FlacReader, TruncatedAndDamagedStreams) {
  const std::vector<int16_t> s = music(20000, 2);
  const Bytes f = containertest::flac(s, 2, 48000, 16);
  // Cut in the middle: what is there is read, and the shortfall said.
  const Bytes cut(f.begin(), f.begin() + static_cast<long>(f.size() / 2));
  MemorySource m(cut.data(), cut.size());
  std::unique_ptr<SampleReader> r = open_reader(m);
  const std::vector<int16_t> got = read_all(*r);
  ASSERT_GT(got.size(), 0u);
  ASSERT_LT(got.size(), s.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), s.begin()));
  EXPECT_NE(r->shortfall().find("ends " + std::to_string(20000 - got.size() / 2) +
                                " samples before its header says (20000)"),
            std::string::npos)
      << r->shortfall();
  // Cut before any audio: inside STREAMINFO (its 34 bytes follow the 8 of
  // "fLaC" and the block header) or in the blocks after it.
  const struct {
    size_t bytes;
    const char *says;
  } early[] = {
      {20, "the FLAC stream ends inside its STREAMINFO block; the file is cut short"},
      {41, "the FLAC stream ends inside its STREAMINFO block; the file is cut short"},
      {50, "the FLAC stream ends in its metadata, before any audio; the file is cut short"},
  };
  for (const auto &c : early) {
    SCOPED_TRACE(c.bytes);
    const Bytes head(f.begin(), f.begin() + static_cast<long>(c.bytes));
    MemorySource h(head.data(), head.size());
    EXPECT_EQ(error_of([&] { open_reader(h); }), c.says);
  }
  // A damaged frame is an error, as it is for flac -d.
  Bytes bad = f;
  bad[bad.size() / 2] ^= 0x5A;
  MemorySource b(bad.data(), bad.size());
  std::unique_ptr<SampleReader> damaged = open_reader(b);
  EXPECT_NE(error_of([&] { read_all(*damaged); }).find("damaged FLAC stream"), std::string::npos);
}

TEST(SndfileReader, ATruncatedAiffSaysHowMuchIsMissing) {
  // libsndfile takes the length from the audio that is there; the COMM
  // chunk says how long it was.
  const std::vector<int16_t> s = music(30000, 2);
  using containertest::Aiff;
  for (Aiff kind : {Aiff::Plain, Aiff::Sowt}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Bytes f = containertest::aiff(s, 2, 44100, kind);
    const Bytes cut(f.begin(), f.end() - 4 * 10000);  // 10000 stereo frames less
    MemorySource m(cut.data(), cut.size());
    std::unique_ptr<SampleReader> r = open_reader(m);
    const std::vector<int16_t> got = read_all(*r);
    EXPECT_EQ(got, std::vector<int16_t>(s.begin(), s.begin() + 2 * 20000));
    EXPECT_EQ(r->shortfall(),
              "the audio ends 10000 sample frames before the header says (30000); encoded the "
              "20000 that are there");
  }
}

TEST(SndfileReader, EveryContainerReadsExactly) {
  const std::vector<int16_t> s = music(30000, 2);
  using containertest::Aiff;
  struct Case {
    const char *name;
    Bytes file;
    const char *container;
    const char *encoding;
    // False means that opening the file from a pipe must be refused, not merely that reading it is
    // untested.
    bool streams;  // from a pipe
  } cases[] = {
      {"AIFF", containertest::aiff(s, 2, 44100), "AIFF", "16-bit integer", true},
      {"AIFF-C sowt", containertest::aiff(s, 2, 44100, Aiff::Sowt), "AIFF-C", "16-bit integer",
       true},
      {"AIFF-C fl32", containertest::aiff(s, 2, 44100, Aiff::Fl32), "AIFF-C", "32-bit float", true},
      {"W64", containertest::w64(s, 2, 44100), "W64", "24-bit integer", true},
      {"CAF", containertest::caf(s, 2, 44100), "CAF", "16-bit integer", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource m(c.file.data(), c.file.size());
    std::unique_ptr<SampleReader> r = open_reader(m);
    EXPECT_EQ(r->container(), c.container);
    EXPECT_EQ(r->encoding(), c.encoding);
    EXPECT_EQ(r->format().sample_rate, 44100u);
    EXPECT_EQ(r->expected_frames(), 30000u);
    // Exact equality is fair for every encoding here. The float samples are 16-bit values divided
    // by 32768, a power of two, which a float holds without loss, and the 24-bit ones are the same
    // values shifted up by 8 bits.
    EXPECT_EQ(read_all(*r), s);

    // The audio alone is at least 120000 bytes, more than a Linux pipe holds by default, so the
    // writer can still be blocked when the refused case stops early. The destructor of Pipe then
    // releases it.
    Pipe pipe(c.file);
    if (c.streams) {
      std::unique_ptr<SampleReader> piped = open_reader(pipe.source());
      EXPECT_EQ(read_all(*piped, 1536), s);
    } else {
      EXPECT_NE(error_of([&] { open_reader(pipe.source()); }).find("cannot come from a pipe"),
                std::string::npos);
    }
  }
}

TEST(SndfileReader, ChunkSizeNearTheTopOfTheRange) {
  // Found by fuzz_input: a W64 data chunk of nearly 2^63 bytes made the
  // seek that skips it overflow. The audio that is there is read.
  const std::vector<int16_t> s = music(96, 1);  // 288 bytes: no padding after them
  Bytes f = containertest::w64(s, 1, 48000);
  // The size field of the data chunk is at byte 96: the file header takes 16 + 8 + 16 = 40 bytes,
  // the format chunk another 40, and the data chunk's identifier 16. It is stored low byte first,
  // and the value is 2^63 - 100.
  for (int i = 0; i < 8; ++i) f[96 + i] = static_cast<uint8_t>(0x7FFFFFFFFFFFFF9Cull >> (8 * i));
  MemorySource m(f.data(), f.size());
  std::unique_ptr<SampleReader> r = open_reader(m);
  EXPECT_EQ(read_all(*r), s);
}

TEST(SndfileReader, CafChannelLayoutGivesTheOrder) {
  // MPEG 5.1 C: L C R Ls Rs LFE, the encoder's own order.
  const std::vector<int16_t> s = music(3000, 6);
  // The layout tag carries the number of the layout in its upper 16 bits and the channel count, 6,
  // in its lower 16.
  const Bytes f = containertest::caf(s, 6, 48000, (123u << 16) | 6);
  MemorySource m(f.data(), f.size());
  std::unique_ptr<SampleReader> r = open_reader(m);
  // The speakers are mask bits listed in file order, with the centre, 0x4, ahead of the right,
  // 0x2. A single mask could not say this, as it holds which speakers are present but not their
  // order.
  EXPECT_EQ(r->format().speakers, (std::vector<uint32_t>{0x1, 0x4, 0x2, 0x10, 0x20, 0x8}));
  const ChannelMap map = map_speakers(r->format().speakers);
  EXPECT_STREQ(map.name, "3/2+LFE");
  // The file is already in the encoder's order, so each channel maps to itself.
  EXPECT_EQ(map.source, (std::array<unsigned, 6>{0, 1, 2, 3, 4, 5}));
}

TEST(ChannelMap, MixMatrices) {
  const double g = std::sqrt(0.5);
  struct Case {
    const char *name;
    unsigned channels;
    std::optional<uint32_t> mask;
    const char *input_name;
    const char *output;
    std::vector<std::vector<double>> mix;  // encoder channel by file channel
  } cases[] = {
      // File order FL FR FC LFE BL BR SL SR.
      {"7.1",
       8,
       0x63F,
       "7.1 (FL FR FC LFE BL BR SL SR)",
       "3/2+LFE",
       {{1, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, g, 0, g, 0},
        {0, 0, 0, 0, 0, g, 0, g},
        {0, 0, 0, 1, 0, 0, 0, 0}}},
      {"8 channels without a mask",
       8,
       std::nullopt,
       "7.1 (FL FR FC LFE BL BR SL SR)",
       "3/2+LFE",
       {}},
      // FL FR FC BL BR SL SR.
      {"7.0",
       7,
       0x637,
       "7.0 (FL FR FC BL BR SL SR)",
       "3/2",
       {{1, 0, 0, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 0},
        {0, 0, 0, g, 0, g, 0},
        {0, 0, 0, 0, g, 0, g}}},
      // FL FR FC LFE BC SL SR: the back centre into both surrounds.
      {"6.1",
       7,
       0x70F,
       "6.1 (FL FR FC LFE BC SL SR)",
       "3/2+LFE",
       {{1, 0, 0, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, g, 1, 0},
        {0, 0, 0, 0, g, 0, 1},
        {0, 0, 0, 1, 0, 0, 0}}},
      {"7 channels without a mask", 7, std::nullopt, "6.1 (FL FR FC LFE BC SL SR)", "3/2+LFE", {}},
      // FL FR FC LFE BL BR BC.
      {"6.1 with back surrounds",
       7,
       0x13F,
       "6.1 (FL FR FC LFE BL BR BC)",
       "3/2+LFE",
       {{1, 0, 0, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 0, g},
        {0, 0, 0, 0, 0, 1, g},
        {0, 0, 0, 1, 0, 0, 0}}},
      // FL FR LFE: C, Ls and Rs silent.
      {"2.1",
       3,
       0xB,
       "2.1 (FL FR LFE)",
       "3/2+LFE",
       {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
      {"3.1",
       4,
       0xF,
       "3.1 (FL FR FC LFE)",
       "3/2+LFE",
       {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}},
      // FL FR LFE SL SR: a side pair stands in for the back pair.
      {"4.1 with side surrounds",
       5,
       0x60B,
       "4.1 (FL FR LFE SL SR)",
       "3/2+LFE",
       {{1, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0},
        {0, 0, 0, 1, 0},
        {0, 0, 0, 0, 1},
        {0, 0, 1, 0, 0}}},
      // FL FR BC: L R Ls Rs, the back centre in both surrounds.
      {"2/1", 3, 0x103, "2/1 (FL FR BC)", "2/2", {{1, 0, 0}, {0, 1, 0}, {0, 0, g}, {0, 0, g}}},
      {"3/1",
       4,
       0x107,
       "3/1 (FL FR FC BC)",
       "3/2",
       {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, g}, {0, 0, 0, g}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ChannelMap m = map_channels(c.channels, c.mask);
    ASSERT_TRUE(m.mixed());
    EXPECT_EQ(m.folded(), c.channels > m.channels);
    EXPECT_EQ(m.input_channels, c.channels);
    EXPECT_EQ(m.input_name, c.input_name);
    EXPECT_STREQ(m.name, c.output);
    if (c.mix.empty()) continue;
    ASSERT_EQ(m.mix.size(), c.mix.size());
    for (size_t o = 0; o < c.mix.size(); ++o)
      for (size_t i = 0; i < c.channels; ++i)
        EXPECT_DOUBLE_EQ(m.mix[o][i], c.mix[o][i]) << "encoder " << o << ", file " << i;
  }
  // The encoder's own layouts are not mixed: one channel of any speaker is
  // mono, and side surrounds take the place of the back pair.
  for (uint32_t mask : {0x1u, 0x2u, 0x4u, 0x100u}) {
    const ChannelMap m = map_channels(1, mask);
    EXPECT_FALSE(m.mixed()) << mask;
    EXPECT_STREQ(m.name, "mono");
  }
  const ChannelMap sides = map_channels(6, 0x60F);  // FL FR FC LFE SL SR
  EXPECT_FALSE(sides.mixed());
  EXPECT_EQ(sides.source, (std::array<unsigned, 6>{0, 2, 1, 4, 5, 3}));
}

TEST(ChannelMap, RefusalsNameTheLayoutAndTheOnesThatWork) {
  struct Case {
    unsigned channels;
    std::optional<uint32_t> mask;
    const char *names;
  } cases[] = {
      {4, 0x10B, "FL FR LFE BC (mask 0x10B, 4 channels)"},
      {8, 0xFF, "FL FR FC LFE BL BR FLC FRC (mask 0xFF, 8 channels)"},
      {6, 0x60F | 0x800, "channel mask 0xE0F"},
      {9, std::nullopt, "9 channels without a channel mask"},
      {6, 0x633, "FL FR BL BR SL SR"},  // two pairs but no centre
  };
  for (const Case &c : cases) {
    const std::string why = error_of([&] { map_channels(c.channels, c.mask); });
    EXPECT_NE(why.find(c.names), std::string::npos) << why;
    if (why.find("speakers for") != std::string::npos) continue;
    EXPECT_NE(why.find("3/2+LFE (FL FR FC LFE BL BR)"), std::string::npos) << why;
    EXPECT_NE(why.find("7.1 (FL FR FC LFE BL BR SL SR)"), std::string::npos) << why;
  }
}

TEST(Resampler, OutputRateByFamily) {
  struct Case {
    uint32_t in;
    std::optional<uint32_t> forced;
    uint32_t out;
  } cases[] = {
      {48000, {}, 48000},    {44100, {}, 44100},    {32000, {}, 32000},    {24000, {}, 48000},
      {22050, {}, 44100},    {16000, {}, 48000},    {12000, {}, 48000},    {11025, {}, 44100},
      {8000, {}, 48000},     {96000, {}, 48000},    {192000, {}, 48000},   {384000, {}, 48000},
      {88200, {}, 44100},    {176400, {}, 44100},   {352800, {}, 44100},   {66150, {}, 44100},
      {64000, {}, 48000},    {50000, {}, 48000},    {9600, {}, 48000},     {96000, 32000, 32000},
      {44100, 48000, 48000}, {48000, 48000, 48000}, {22050, 22050, 22050}, {48000, 8000, 8000},
  };
  for (const Case &c : cases) EXPECT_EQ(choose_output_rate(c.in, c.forced), c.out) << c.in;
}

TEST(InputPipeline, ResampledLengthAndRatesRefused) {
  // n input frames come out as round(n * out / in), as expected_frames()
  // says before a sample is read.
  struct Case {
    uint32_t in;
    size_t frames;
    size_t out;
  } cases[] = {{96000, 96000, 48000},
               {88200, 12345, 6173},
               {192000, 1001, 250},
               {22050, 1000, 2177},
               {8001, 8001, 48000}};
  // The lengths cover both directions of rounding: 12345 / 2 = 6172.5 goes up to 6173, 1001 / 4 =
  // 250.25 goes down to 250, and 1000 * 48000 / 22050 = 2176.87 goes up to 2177.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    const Bytes w = pcm16_wav(music(c.frames, 2, c.in), 2, c.in);
    MemorySource src(w.data(), w.size());
    InputOptions o;
    // The length expected for this case, 2177, assumes an output of 48000 Hz, so that rate is
    // forced. The other cases leave the choice to the pipeline.
    if (c.in == 22050) o.rate = 48000;
    InputPipeline p(open_reader(src), o);
    EXPECT_TRUE(p.resampled());
    // Checked before the first read, so the figure must come from the header and the two rates,
    // not from counting output.
    EXPECT_EQ(p.expected_frames(), c.out);
    std::vector<int16_t> buf(1536 * 2);
    size_t total = 0;
    // The read returns frames, not samples, and the buffer has room for 1536 stereo frames. A
    // short read is taken as the end. Leaving by break skips the loop's own addition, so the last
    // partial block is added inside.
    for (size_t n; (n = p.read(buf.data(), 1536)) > 0; total += n) {
      if (n < 1536) {
        total += n;
        break;
      }
    }
    EXPECT_EQ(total, c.out);
  }
  // These lie one step outside the range: the table of output rates above has both 8000 and
  // 384000, and 8001 Hz is resampled in the loop before this.
  for (uint32_t rate : {7999u, 384001u}) {
    const Bytes w = pcm16_wav(music(100, 1, rate), 1, rate);
    MemorySource src(w.data(), w.size());
    EXPECT_NE(error_of([&] {
                InputPipeline(open_reader(src), {});
              }).find(std::to_string(rate) + " Hz is not supported"),
              std::string::npos);
  }
}

}  // namespace
