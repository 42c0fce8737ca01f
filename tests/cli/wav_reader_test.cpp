// SPDX-License-Identifier: BSD-2-Clause
// The PCM input layer of ac3enc on its own: exact sample conversion and
// what counts as clipped, the header walk, malformed headers, 64-bit sizes
// and sizes that run past the end, without running the tool.
#include "wav_reader.h"
#include "reader_support.h"
#include "wav_builder.h"

#include <gtest/gtest.h>

#include <limits>

using namespace wavtest;
using namespace readertest;
using ac3enc::ByteSource;
using ac3enc::convert_double_to_s16;
using ac3enc::convert_to_double;
using ac3enc::convert_to_s16;
using ac3enc::MemorySource;
using ac3enc::PcmReader;
using ac3enc::SampleType;
using ac3enc::WavOptions;

namespace {

struct ConvertCase {
  const char *name;
  SampleType type;
  unsigned bits;
  Bytes input;
  std::vector<int16_t> want;
  uint64_t clipped;
};

TEST(PcmConvert, RoundsAndClipsEveryFormat) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ConvertCase cases[] = {
      {"u8", SampleType::Int, 8, {0x00, 0x80, 0xFF, 0x81}, {-32768, 0, 32512, 256}, 0},
      {"s16", SampleType::Int, 16, {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF}, {-32768, 32767, -1}, 0},
      // 24-bit: 0x7F below the step rounds down, 0x80 up; the top code
      // rounds past 32767 and becomes full scale, which is not clipping.
      {"s24",
       SampleType::Int,
       24,
       {0x7F, 0x01, 0x00, 0x80, 0x01, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
        0x00, 0x00, 0x80},
       {1, 2, 0, -1, 32767, -32768},
       0},
      {"s32",
       SampleType::Int,
       32,
       {0xFF, 0x7F, 0x05, 0x00, 0x00, 0x80, 0x05, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0xFF,
        0x7F},
       {5, 6, -32768, 32767},
       0},
      {"f32",
       SampleType::Float,
       32,
       le_float({0.5f, -1.0f, 1.0f, 1.5f, -2.0f, 0.4f / 32768, 0.6f / 32768}),
       {16384, -32768, 32767, 32767, -32768, 0, 1},
       2},
      {"f64",
       SampleType::Float,
       64,
       le_double({-0.25, 100.0 / 32768, nan, 1e300, -1e300}),
       {-8192, 100, 0, 32767, -32768},
       3},
  };
  for (const ConvertCase &c : cases) {
    std::vector<int16_t> out(c.want.size(), 12345);
    uint64_t clipped =
        ac3enc::convert_to_s16(c.input.data(), c.want.size(), c.type, c.bits, out.data());
    EXPECT_EQ(out, c.want) << c.name;
    EXPECT_EQ(clipped, c.clipped) << c.name;
  }
}

TEST(WavReader, WalksChunksAndStopsAtTheData) {
  const std::vector<int16_t> s = {1, -2, 3, -4, 5, -6};
  Fmt f;
  f.ext_mask = 0x3;
  // Odd-sized chunks before and after fmt; bytes after the data chunk are
  // not audio.
  const Bytes w = wav({chunk("JUNK", Bytes(7, 0xAA)), fmt_chunk(f), chunk("LIST", Bytes(3, 1)),
                       chunk("data", samples(s, 1, 16)), chunk("id3 ", Bytes(10, 0x55))});
  MemorySource src(w.data(), w.size());
  PcmReader r = PcmReader::open_wav(src);
  EXPECT_EQ(r.format().channels, 2u);
  EXPECT_EQ(r.format().sample_rate, 48000u);
  ASSERT_TRUE(r.format().channel_mask);
  EXPECT_EQ(*r.format().channel_mask, 0x3u);
  EXPECT_EQ(r.expected_frames(), 3u);
  EXPECT_EQ(read_all(r, 2), s);
  EXPECT_EQ(r.missing_bytes(), 0u);
}

TEST(WavReader, StreamedDataRunsToTheEndAndCompletesTheLastFrame) {
  // 5 bytes of 16-bit stereo: two whole samples and half of a third, whose
  // missing half becomes 0.
  const Bytes data = {0x01, 0x00, 0x02, 0x00, 0x03};
  for (uint32_t size : {0u, 0xFFFFFFFFu}) {
    Fmt f;
    const Bytes w = wav({fmt_chunk(f), chunk("data", {}, size) + data}, "RIFF", 0xFFFFFFFFu);
    MemorySource src(w.data(), w.size());
    PcmReader r = PcmReader::open_wav(src);
    EXPECT_FALSE(r.declared_data_bytes()) << size;
    EXPECT_EQ(r.expected_frames(), 2u) << size;
    EXPECT_EQ(read_all(r), (std::vector<int16_t>{1, 2, 3, 0})) << size;
    EXPECT_EQ(r.missing_bytes(), 0u) << size;
  }
}

TEST(WavReader, Rf64SizesBeyond32Bits) {
  // The ds64 chunk says 5 GiB of data; the input has 8 bytes of it. The
  // reader takes the 64-bit size and reports the rest as missing.
  const uint64_t declared = 5ull << 30;
  Fmt f;
  f.tag = 3;
  f.bits = 32;
  f.channels = 1;
  for (const char *magic : {"RF64", "BW64"}) {
    const Bytes w = wav({ds64_chunk(declared + 100, declared, declared / 4), fmt_chunk(f),
                         chunk("data", le_float({0.5f, -0.5f}), 0xFFFFFFFFu)},
                        magic, 0xFFFFFFFFu);
    MemorySource src(w.data(), w.size());
    PcmReader r = PcmReader::open_wav(src);
    EXPECT_EQ(r.container(), magic);
    EXPECT_EQ(r.expected_frames(), declared / 4);
    EXPECT_EQ(read_all(r), (std::vector<int16_t>{16384, -16384}));
    EXPECT_EQ(r.missing_bytes(), declared - 8);
  }
}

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
      // Larger than the samples: padding in every sample frame, not read.
      {"block align 6, 16-bit stereo", wav({patched(fmt_chunk(stereo16), 12, 6), data}),
       "block align 6 does not match 2 channels of 16 bits"},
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
       le_float({32767.0f / 32768, 32767.4f / 32768, 1.0f, -1.0f, -32768.9f / 32768}),
       {32767, 32767, 32767, -32768, -32768},
       0},
      {"float beyond full scale",
       SampleType::Float,
       32,
       le_float({up, 1.5f, -32769.5f / 32768, -2.0f}),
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

// A source of `size` bytes: a header, then zeros, made up as it is read.
class ZeroSource final : public ac3enc::ByteSource {
 public:
  ZeroSource(Bytes head, uint64_t size) : head_(std::move(head)), size_(size) {}
  std::optional<uint64_t> size() const override { return size_; }

 protected:
  size_t read_some(void *buf, size_t n) override {
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, size_ - at_));
    auto *p = static_cast<uint8_t *>(buf);
    size_t i = 0;
    for (; i < k && at_ < head_.size(); ++i, ++at_) p[i] = head_[at_];
    std::memset(p + i, 0, k - i);
    at_ += k - i;
    return k;
  }

 private:
  Bytes head_;
  uint64_t size_;
  uint64_t at_ = 0;
};

TEST(WavReader, StreamedRf64PastFourGiB) {
  // A streamed RF64 file just over 4 GiB of 64-bit mono samples. Its
  // length comes from the file size alone, and neither the byte count nor
  // the sample count may wrap at 32 bits.
  Fmt f;
  f.tag = 3;
  f.channels = 1;
  f.bits = 64;
  const Bytes head =
      wav({ds64_chunk(0, 0, 0), fmt_chunk(f), chunk("data", {}, 0xFFFFFFFFu)}, "RF64", 0xFFFFFFFFu);
  const uint64_t data = (4ull << 30) + 8000;
  ZeroSource src(head, head.size() + data);
  PcmReader r = PcmReader::open_wav(src);
  EXPECT_EQ(r.expected_frames(), data / 8);
  std::vector<unsigned char> buf(8 << 20);
  uint64_t frames = 0;
  for (size_t n; (n = r.read(buf.data(), buf.size() / 8)) > 0;) frames += n;
  EXPECT_EQ(frames, data / 8);
  EXPECT_EQ(r.data_bytes_read(), data);
}

}  // namespace
