// The input side of ac3enc on its own: malformed WAV headers, sizes that run
// past the end, the clip count, recognising containers by content, the FLAC
// and libsndfile readers (from memory and from a pipe), the channel layouts
// and their fold-down, and the resampler's length.
#include "channel_map.h"
#include "container_builder.h"
#include "flac_builder.h"
#include "input_format.h"
#include "input_pipeline.h"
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

namespace {

// The message of the InputError or LayoutError that f throws, or "" when it
// throws none.
template <typename F>
std::string error_of(F &&f) {
  try {
    f();
  } catch (const InputError &e) {
    return e.what();
  } catch (const LayoutError &e) {
    return e.what();
  }
  return "";
}

// Reads everything a reader gives, in blocks of `block` sample frames,
// converted to 16 bits.
std::vector<int16_t> read_all(SampleReader &r, size_t block = 1000) {
  const PcmFormat &f = r.format();
  std::vector<int16_t> all;
  std::vector<unsigned char> buf(block * f.block_align);
  for (;;) {
    const size_t n = r.read(buf.data(), block);
    std::vector<int16_t> s(n * f.channels);
    convert_to_s16(buf.data(), s.size(), f.type, f.bits, s.data());
    all.insert(all.end(), s.begin(), s.end());
    if (n < block) return all;
  }
}

// Memory read as a pipe is: no size, no seeking.
class PipeLike final : public ByteSource {
 public:
  explicit PipeLike(const Bytes &b) : b_(b) {}

 protected:
  size_t read_some(void *buf, size_t n) override {
    const size_t k = std::min(n, b_.size() - at_);
    std::memcpy(buf, b_.data() + at_, k);
    at_ += k;
    return k;
  }

 private:
  const Bytes &b_;
  size_t at_ = 0;
};

// A real pipe with a thread writing `b` into it, read through FdSource.
class Pipe {
 public:
  explicit Pipe(const Bytes &b) {
    signal(SIGPIPE, SIG_IGN);  // a reader that stops early ends the writer with EPIPE
    if (pipe(fd_) != 0) return;
    writer_ = std::thread([this, &b] {
      for (size_t at = 0; at < b.size();) {
        const ssize_t n = write(fd_[1], b.data() + at, b.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      close(fd_[1]);
    });
    source_.emplace(fd_[0]);
  }
  ~Pipe() {
    close(fd_[0]);  // a writer still waiting gets EPIPE
    if (writer_.joinable()) writer_.join();
  }
  FdSource &source() { return *source_; }

 private:
  int fd_[2] = {-1, -1};
  std::thread writer_;
  std::optional<FdSource> source_;
};

// A chunk with two bytes of its body replaced by a little-endian value.
Bytes patched(Bytes chunk, size_t body_offset, uint16_t value) {
  chunk[8 + body_offset] = static_cast<uint8_t>(value);
  chunk[8 + body_offset + 1] = static_cast<uint8_t>(value >> 8);
  return chunk;
}

TEST(WavReader, MalformedHeadersAreRefused) {
  const Bytes data = chunk("data", Bytes(64, 0));
  Fmt stereo16;
  Fmt ext;
  ext.ext_mask = 0x3;
  const Bytes ext_fmt = fmt_chunk(ext);
  Bytes ext_short(ext_fmt.begin() + 8, ext_fmt.begin() + 8 + 18);
  struct Case {
    const char *name;
    Bytes file;
    const char *says;
  } cases[] = {
      // A block align of 0 would divide by zero later; 3 is no whole number
      // of 16-bit stereo samples.
      {"block align 0", wav({patched(fmt_chunk(stereo16), 12, 0), data}), "block align 0"},
      {"block align 3, 16-bit stereo", wav({patched(fmt_chunk(stereo16), 12, 3), data}),
       "block align 3 does not match 2 channels of 16 bits"},
      {"extensible, cbSize 0", wav({patched(ext_fmt, 16, 0), data}), "extensible fmt chunk"},
      {"extensible, cbSize 21", wav({patched(ext_fmt, 16, 21), data}), "extensible fmt chunk"},
      {"extensible, chunk of 18 bytes", wav({chunk("fmt ", patched(ext_short, 8, 22)), data}),
       "extensible fmt chunk of 18 bytes"},
      {"ds64 after another chunk",
       wav({chunk("JUNK", Bytes(4, 0)), ds64_chunk(0, 64, 16), fmt_chunk(stereo16),
            chunk("data", Bytes(64, 0), 0xFFFFFFFFu)},
           "RF64", 0xFFFFFFFFu),
       "a ds64 chunk that is not the first chunk"},
      {"ds64 in a RIFF file", wav({ds64_chunk(0, 64, 16), fmt_chunk(stereo16), data}),
       "a ds64 chunk that is not the first chunk"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource src(c.file.data(), c.file.size());
    const std::string why = error_of([&] { PcmReader::open_wav(src); });
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

TEST(WavReader, OddLengthEightBitDataEndsInSilence) {
  // 8-bit stereo with 3 bytes of data: the second sample frame lacks its
  // right channel, which must become silence (0x80), not full scale
  // negative (0x00).
  Fmt f;
  f.bits = 8;
  const Bytes w = wav({fmt_chunk(f), chunk("data", {0x10, 0xF0, 0x90})});
  MemorySource src(w.data(), w.size());
  PcmReader r = PcmReader::open_wav(src);
  EXPECT_EQ(read_all(r), (std::vector<int16_t>{-28672, 28672, 4096, 0}));
}

Bytes le_floats(std::initializer_list<float> v) {
  Bytes b;
  for (float x : v) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    put(b, u, 4);
  }
  return b;
}

TEST(PcmConvert, ClippedOnlyBeyondFullScale) {
  // A sample counts as clipped when it ends up more than a step from its
  // value: not the values that round to 32767 or -32768, not integer full
  // scale, not float +-1.0.
  const float up = std::nextafter(1.0f, 2.0f);
  struct Case {
    const char *name;
    SampleType type;
    unsigned bits;
    Bytes input;
    std::vector<int16_t> want;
    uint64_t clipped;
  } cases[] = {
      {"24-bit to 32767 and full scale",
       SampleType::Int,
       24,
       {0x00, 0xFF, 0x7F, 0x7F, 0xFF, 0x7F, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80},
       {32767, 32767, 32767, 32767, -32768},
       0},
      {"32-bit to 32767 and full scale",
       SampleType::Int,
       32,
       {0x00, 0x00, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F},
       {32767, 32767, 32767},
       0},
      {"float to 32767, +-1.0, a step below -1.0",
       SampleType::Float,
       32,
       le_floats({32767.0f / 32768, 32767.4f / 32768, 1.0f, -1.0f, -32768.9f / 32768}),
       {32767, 32767, 32767, -32768, -32768},
       0},
      {"float beyond full scale",
       SampleType::Float,
       32,
       le_floats({up, 1.5f, -32769.5f / 32768, -2.0f}),
       {32767, 32767, -32768, -32768},
       4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> out(c.want.size());
    EXPECT_EQ(convert_to_s16(c.input.data(), out.size(), c.type, c.bits, out.data()), c.clipped);
    EXPECT_EQ(out, c.want);
    // The same through doubles, the way folded or resampled audio goes.
    std::vector<double> wide(out.size());
    convert_to_double(c.input.data(), wide.size(), c.type, c.bits, wide.data());
    std::vector<int16_t> again(out.size());
    const uint64_t clipped = convert_double_to_s16(wide.data(), wide.size(), again.data());
    if (c.type == SampleType::Float) {
      EXPECT_EQ(clipped, c.clipped);
      EXPECT_EQ(again, c.want);
    } else {
      EXPECT_EQ(clipped, 0u);
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double odd[] = {nan, 1.0, 32769.01 / 32768, -32769.01 / 32768};
  int16_t out[4];
  EXPECT_EQ(convert_double_to_s16(odd, 4, out), 3u);  // NaN and the last two
  EXPECT_EQ(out[0], 0);
}

TEST(WavReader, SizesThatRunPastTheEnd) {
  // 6000 sample frames of 16-bit stereo (24000 bytes) under headers that
  // claim more. On a pipe such a size was never filled in (sox writes
  // 0x7FFFF000 for a WAV it streams): no shortfall. On a file only sox's
  // value counts as streamed; another size is a truncated file.
  const std::vector<int16_t> s = music(6000, 2);
  const Bytes pcm = samples(s, 1, 16);
  Fmt f;
  struct Case {
    const char *name;
    uint32_t size;
    bool pipe;
    bool ignore_length;
    std::optional<uint64_t> expected;
    bool shortfall;
  } cases[] = {
      {"sox's size, pipe", 0x7FFFF000u, true, false, std::nullopt, false},
      {"sox's size, file", 0x7FFFF000u, false, false, 6000, false},
      {"too large, pipe", 40000, true, false, 10000, false},
      {"too large, file", 40000, false, false, 10000, true},
      {"too large, file, --ignore-length", 40000, false, true, 6000, false},
      {"too small, file, --ignore-length", 4000, false, true, 6000, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes w = wav({fmt_chunk(f), chunk("data", {}, c.size) + pcm}, "RIFF", c.size + 36);
    PipeLike pipe(w);
    MemorySource file(w.data(), w.size());
    ByteSource &src = c.pipe ? static_cast<ByteSource &>(pipe) : file;
    PcmReader r = PcmReader::open_wav(src, WavOptions{c.ignore_length});
    EXPECT_EQ(r.expected_frames(), c.expected);
    EXPECT_EQ(read_all(r), s);
    EXPECT_EQ(r.shortfall().empty(), !c.shortfall) << r.shortfall();
  }
}

TEST(InputFormat, RecognisedByContent) {
  const std::vector<int16_t> s = music(100, 2);
  using containertest::Aiff;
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
    EXPECT_EQ(detect_container(c.head.data(), std::min(c.head.size(), kDetectBytes)), c.want)
        << container_name(c.want);
  }
  const Bytes id3 = {'I', 'D', '3', 4, 0, 0};
  MemorySource src(id3.data(), id3.size());
  EXPECT_NE(error_of([&] { open_reader(src); })
                .find("starts with 'ID3\\x04'; it reads WAV, RF64, BW64, W64, FLAC, AIFF, AIFF-C "
                      "and CAF"),
            std::string::npos);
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
  // The channel-mask tag of a FLAC file in another layout.
  const std::vector<int16_t> quad = music(2000, 4);
  const Bytes f = containertest::flac(quad, 4, 48000, 16, 0x603);
  MemorySource m(f.data(), f.size());
  std::unique_ptr<SampleReader> r = open_reader(m);
  EXPECT_EQ(r->format().channel_mask, 0x603u);
  EXPECT_EQ(read_all(*r), quad);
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
  // A damaged frame is an error, as it is for flac -d.
  Bytes bad = f;
  bad[bad.size() / 2] ^= 0x5A;
  MemorySource b(bad.data(), bad.size());
  std::unique_ptr<SampleReader> damaged = open_reader(b);
  EXPECT_NE(error_of([&] { read_all(*damaged); }).find("damaged FLAC stream"), std::string::npos);
}

TEST(SndfileReader, EveryContainerReadsExactly) {
  const std::vector<int16_t> s = music(30000, 2);
  using containertest::Aiff;
  struct Case {
    const char *name;
    Bytes file;
    const char *container;
    const char *encoding;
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
    EXPECT_EQ(read_all(*r), s);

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
  for (int i = 0; i < 8; ++i) f[96 + i] = static_cast<uint8_t>(0x7FFFFFFFFFFFFF9Cull >> (8 * i));
  MemorySource m(f.data(), f.size());
  std::unique_ptr<SampleReader> r = open_reader(m);
  EXPECT_EQ(read_all(*r), s);
}

TEST(SndfileReader, CafChannelLayoutGivesTheOrder) {
  // MPEG 5.1 C: L C R Ls Rs LFE, the encoder's own order.
  const std::vector<int16_t> s = music(3000, 6);
  const Bytes f = containertest::caf(s, 6, 48000, (123u << 16) | 6);
  MemorySource m(f.data(), f.size());
  std::unique_ptr<SampleReader> r = open_reader(m);
  EXPECT_EQ(r->format().speakers, (std::vector<uint32_t>{0x1, 0x4, 0x2, 0x10, 0x20, 0x8}));
  const ChannelMap map = map_speakers(r->format().speakers);
  EXPECT_STREQ(map.name, "3/2+LFE");
  EXPECT_EQ(map.source, (std::array<unsigned, 6>{0, 1, 2, 3, 4, 5}));
}

TEST(ChannelMap, FoldDownMatrices) {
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
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ChannelMap m = map_channels(c.channels, c.mask);
    ASSERT_TRUE(m.folded());
    EXPECT_EQ(m.input_channels, c.channels);
    EXPECT_EQ(m.input_name, c.input_name);
    EXPECT_STREQ(m.name, c.output);
    if (c.mix.empty()) continue;
    ASSERT_EQ(m.mix.size(), c.mix.size());
    for (size_t o = 0; o < c.mix.size(); ++o)
      for (size_t i = 0; i < c.channels; ++i)
        EXPECT_DOUBLE_EQ(m.mix[o][i], c.mix[o][i]) << "encoder " << o << ", file " << i;
  }
}

TEST(ChannelMap, RefusalsNameTheLayoutAndTheOnesThatWork) {
  struct Case {
    unsigned channels;
    std::optional<uint32_t> mask;
    const char *names;
  } cases[] = {
      {4, 0x107, "FL FR FC BC (mask 0x107, 4 channels)"},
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
      {48000, {}, 48000},    {44100, {}, 44100},  {11025, {}, 11025},    {8000, {}, 8000},
      {96000, {}, 48000},    {192000, {}, 48000}, {384000, {}, 48000},   {88200, {}, 44100},
      {176400, {}, 44100},   {352800, {}, 44100}, {66150, {}, 44100},    {64000, {}, 48000},
      {50000, {}, 48000},    {9600, {}, 48000},   {96000, 32000, 32000}, {44100, 48000, 48000},
      {48000, 48000, 48000},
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
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    const Bytes w = pcm16_wav(music(c.frames, 2, c.in), 2, c.in);
    MemorySource src(w.data(), w.size());
    InputOptions o;
    if (c.in == 22050) o.rate = 48000;
    InputPipeline p(open_reader(src), o);
    EXPECT_TRUE(p.resampled());
    EXPECT_EQ(p.expected_frames(), c.out);
    std::vector<int16_t> buf(1536 * 2);
    size_t total = 0;
    for (size_t n; (n = p.read(buf.data(), 1536)) > 0; total += n) {
      if (n < 1536) {
        total += n;
        break;
      }
    }
    EXPECT_EQ(total, c.out);
  }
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
