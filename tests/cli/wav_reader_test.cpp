// The PCM input layer of ac3enc on its own: exact sample conversion, the
// header walk and 64-bit sizes, without running the tool.
#include "wav_reader.h"
#include "wav_builder.h"

#include <gtest/gtest.h>

#include <limits>

using namespace wavtest;
using ac3enc::MemorySource;
using ac3enc::PcmReader;
using ac3enc::SampleType;

namespace {

struct ConvertCase {
  const char *name;
  SampleType type;
  unsigned bits;
  Bytes input;
  std::vector<int16_t> want;
  uint64_t clipped;
};

Bytes le_float(std::initializer_list<float> v) {
  Bytes b;
  for (float f : v) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put(b, u, 4);
  }
  return b;
}

Bytes le_double(std::initializer_list<double> v) {
  Bytes b;
  for (double d : v) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    put(b, u, 8);
  }
  return b;
}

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

// Reads everything a reader gives, in blocks of `block` sample frames,
// converted to 16 bits.
std::vector<int16_t> read_all(PcmReader &r, size_t block = 1000) {
  const ac3enc::PcmFormat &f = r.format();
  std::vector<int16_t> all;
  std::vector<unsigned char> buf(block * f.block_align);
  for (;;) {
    const size_t n = r.read(buf.data(), block);
    std::vector<int16_t> s(n * f.channels);
    ac3enc::convert_to_s16(buf.data(), s.size(), f.type, f.bits, s.data());
    all.insert(all.end(), s.begin(), s.end());
    if (n < block) return all;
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
