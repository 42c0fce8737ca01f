// SPDX-License-Identifier: BSD-2-Clause
#include "wav_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ac3enc {

namespace {

// Finds the samples in a RIFF, RF64 or BW64 input and hands them out as whole sample frames.
// parse_wav_header() walks the chunks strictly forward, checks the format through parse_fmt() and
// stops at the first sample byte; open_wav() then decides whether the stated size counts, while
// open_raw() needs no header. PcmReader::read() counts that size down and notes what is missing
// for shortfall(). The source must already stand at the samples when a PcmReader is constructed.
constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kMaxFmtBytes = 1024;  // a real fmt chunk has 16 to 40
constexpr uint32_t kMaxDs64Bytes = 1 << 20;
constexpr uint32_t kStreamed32 = 0xFFFFFFFFu;
constexpr uint64_t kSoxUnknownSize = 0x7FFFF000u;

// The 14 bytes that follow the format tag in an extensible subformat GUID.
constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char *p) {
  // Each byte is widened before its shift, since a plain p[3] << 24 would be done in signed int
  // and could reach the sign bit.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t le64(const unsigned char *p) { return le32(p) | uint64_t{le32(p + 4)} << 32; }

bool is_id(const unsigned char *p, const char *id) { return std::memcmp(p, id, 4) == 0; }

std::string num(uint64_t v) { return std::to_string(v); }

const char *tag_name(uint16_t tag) {
  switch (tag) {
    case 0x0002:
      return " (Microsoft ADPCM)";
    case 0x0006:
      return " (A-law)";
    case 0x0007:
      return " (mu-law)";
    case 0x0011:
      return " (IMA ADPCM)";
    case 0x0050:
      return " (MPEG)";
    case 0x0055:
      return " (MP3)";
    case 0x2000:
      return " (AC-3)";
    default:
      return "";
  }
}

PcmFormat parse_fmt(const unsigned char *p, uint32_t size) {
  if (size < 16)
    throw InputError("fmt chunk of " + num(size) + " bytes is too short (at least 16)");
  uint16_t tag = le16(p);
  PcmFormat f;
  f.channels = le16(p + 2);
  f.sample_rate = le32(p + 4);
  f.block_align = le16(p + 12);
  f.bits = le16(p + 14);
  if (tag == kTagExtensible) {
    // The 22 bytes of extension are the valid bits (2), the channel mask (4) and the GUID (16);
    // with the 18 bytes before them they make 40.
    if (size < 40 || le16(p + 16) < 22)
      throw InputError("extensible fmt chunk of " + num(size) +
                       " bytes is too short (40 with its extension)");
    uint32_t mask = le32(p + 20);
    if (mask != 0) f.channel_mask = mask;
    if (std::memcmp(p + 26, kGuidTail, sizeof kGuidTail) != 0)
      throw InputError("unsupported extensible subformat (not a PCM or float GUID)");
    // The GUID's first two bytes hold the actual format tag. Replacing tag here lets the checks
    // below, and their error message, serve plain and extensible files alike.
    tag = le16(p + 24);
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", tag);
  if (tag == kTagPcm) {
    f.type = SampleType::Int;
    if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
      throw InputError(num(f.bits) + "-bit integer PCM is not supported (8, 16, 24 or 32 bits)");
  } else if (tag == kTagFloat) {
    f.type = SampleType::Float;
    if (f.bits != 32 && f.bits != 64)
      throw InputError(num(f.bits) + "-bit float is not supported (32 or 64 bits)");
  } else {
    throw InputError(std::string("format tag ") + hex + tag_name(tag) +
                     " is not supported (integer PCM or IEEE float only)");
  }
  if (f.channels == 0) throw InputError("the fmt chunk gives 0 channels");
  if (f.sample_rate == 0) throw InputError("the fmt chunk gives a sample rate of 0 Hz");
  // Samples must be packed without padding: 24-bit stereo needs a block align of 6. As channels
  // and bits are nonzero by now, this also keeps block_align nonzero for the divisions in
  // PcmReader.
  if (f.block_align != f.channels * (f.bits / 8))
    throw InputError("block align " + num(f.block_align) + " does not match " + num(f.channels) +
                     " channels of " + num(f.bits) + " bits");
  return f;
}

}  // namespace

WavHeader parse_wav_header(ByteSource &src) {
  unsigned char head[12];
  size_t got = src.read(head, sizeof head);
  if (got == 0) throw InputError("empty file");
  // Tested before the length, so that a short file of another kind is reported as not WAV rather
  // than as truncated.
  if (got >= 4 && !is_id(head, "RIFF") && !is_id(head, "RF64") && !is_id(head, "BW64"))
    throw InputError("not a WAV file (starts with " + quote_tag(head) +
                     ", not 'RIFF', 'RF64' or 'BW64')");
  if (got < sizeof head) throw InputError("truncated header (" + num(got) + " bytes)");
  if (!is_id(head + 8, "WAVE"))
    throw InputError("not a WAV file (RIFF form " + quote_tag(head + 8) + ", not 'WAVE')");

  WavHeader h;
  h.container.assign(reinterpret_cast<const char *>(head), 4);
  const bool rf64 = h.container != "RIFF";
  std::optional<uint64_t> ds64_data;
  bool have_fmt = false;
  bool first = true;
  const std::optional<uint64_t> total = src.size();

  // The continue further down also runs first = false, so first holds for the very first chunk
  // alone.
  for (;; first = false) {
    unsigned char ch[8];
    got = src.read(ch, sizeof ch);
    if (got == 0) throw InputError(have_fmt ? "no data chunk" : "no fmt chunk");
    if (got < sizeof ch)
      throw InputError("truncated chunk header at byte " + num(src.position() - got));
    const uint32_t size = le32(ch + 4);
    // The sum is 64-bit because a size of 0xFFFFFFFF is odd, and its pad byte would wrap a 32-bit
    // sum to 0.
    const uint64_t padded = uint64_t{size} + (size & 1);

    if (is_id(ch, "data")) {
      if (!have_fmt) throw InputError("the data chunk comes before the fmt chunk");
      if (rf64 && size == kStreamed32) {
        if (!ds64_data) throw InputError(h.container + " file without a ds64 chunk");
        // A ds64 size of 0 or all ones leaves data_bytes absent, so the data runs to the end of
        // the input.
        if (*ds64_data != 0 && *ds64_data != UINT64_MAX) h.data_bytes = *ds64_data;
      } else if (size != 0 && size != kStreamed32) {
        h.data_bytes = size;
      }
      h.data_offset = src.position();
      return h;
    }

    const std::string what = "chunk " + quote_tag(ch) + " of " + num(size) + " bytes";
    if (is_id(ch, "fmt ") || is_id(ch, "ds64")) {
      const uint32_t cap = is_id(ch, "fmt ") ? kMaxFmtBytes : kMaxDs64Bytes;
      // The size comes straight from the file, so it is capped before the buffer is allocated.
      if (size > cap) throw InputError(what + " is too large (at most " + num(cap) + ")");
      std::vector<unsigned char> body(padded);
      // Compared with size, not padded: a missing pad byte at the very end is accepted.
      if (src.read(body.data(), body.size()) < size)
        throw InputError(what + " runs past the end of the file");
      if (is_id(ch, "fmt ")) {
        if (have_fmt) throw InputError("a second fmt chunk");
        h.format = parse_fmt(body.data(), size);
        have_fmt = true;
      } else {
        if (!rf64 || !first)
          throw InputError("a ds64 chunk that is not the first chunk of an RF64 file");
        if (size < 28) throw InputError(what + " is too short (at least 28)");
        // The 64-bit data size follows the 64-bit RIFF size, hence offset 8.
        ds64_data = le64(body.data() + 8);
      }
      continue;
    }

    // Where the input's size is known, an overlong chunk is reported before any skipping. The
    // position is already past the 8-byte chunk header, which the message subtracts again.
    if (total && src.position() + size > *total)
      throw InputError(what + " at byte " + num(src.position() - 8) +
                       " runs past the end of the file (" + num(*total) + " bytes)");
    // For an input of unknown size, the short skip is what reveals the overrun.
    if (src.skip(padded) < size) throw InputError(what + " runs past the end of the input");
  }
}

PcmReader::PcmReader(ByteSource &src, PcmFormat format, std::string container,
                     std::optional<uint64_t> declared)
    : src_(&src), declared_(declared), remaining_(declared) {
  format_ = std::move(format);
  container_ = std::move(container);
  // The subtraction is unsigned, so a position at or past the end has to give 0 explicitly instead
  // of wrapping.
  if (auto total = src.size()) source_left_ = *total > src.position() ? *total - src.position() : 0;
}

PcmReader PcmReader::open_wav(ByteSource &src, const WavOptions &options) {
  WavHeader h = parse_wav_header(src);
  std::optional<uint64_t> declared = h.data_bytes;
  if (options.ignore_length) declared.reset();
  // sox writes this size for a WAV whose length it does not know (one it
  // streams to a pipe), and reads it as "until the end" itself. Where it
  // fits the input, it is taken as a size like any other.
  if (declared == kSoxUnknownSize && h.container == "RIFF") {
    const std::optional<uint64_t> total = src.size();
    // With 44 header bytes, the size stands only if the input holds at least 44 + 0x7FFFF000
    // bytes; an input of unknown size is always read to its end.
    if (!total || src.position() + *declared > *total) declared.reset();
  }
  return PcmReader(src, h.format, h.container, declared);
}

PcmReader PcmReader::open_raw(ByteSource &src, uint32_t sample_rate, unsigned channels) {
  PcmFormat f;
  f.sample_rate = sample_rate;
  f.channels = channels;
  f.bits = 16;
  f.type = SampleType::Int;
  f.block_align = 2 * channels;
  return PcmReader(src, f, "raw", std::nullopt);
}

std::optional<uint64_t> PcmReader::expected_frames() const {
  if (declared_) return *declared_ / format_.block_align;
  // Rounds up because read() completes a partial last frame: 10 bytes at a block align of 4 count
  // as 3 frames.
  if (source_left_) return (*source_left_ + format_.block_align - 1) / format_.block_align;
  return std::nullopt;
}

// The buffer at out must have room for max_frames whole frames, as the padding goes in right after
// the data.
size_t PcmReader::read(unsigned char *out, size_t max_frames) {
  if (ended_ || max_frames == 0) return 0;
  const size_t align = format_.block_align;
  uint64_t want = uint64_t{max_frames} * align;
  if (remaining_) want = std::min(want, *remaining_);
  const size_t got = src_->read(out, static_cast<size_t>(want));
  consumed_ += got;
  if (remaining_) *remaining_ -= got;
  // A short read is taken as the end of the input for good, so the source has to fill the request
  // whenever it has more data.
  if (got < want || (remaining_ && *remaining_ == 0)) {
    ended_ = true;
    // Data that ends early on an input that cannot say its size up front
    // (a pipe) was streamed with a size that was never filled in.
    if (remaining_ && src_->size()) missing_ = *remaining_;
  }
  // Complete a trailing partial sample frame with silence.
  const size_t frames = (got + align - 1) / align;
  // Unsigned 8-bit samples have their midpoint at 0x80, while zero bytes are silence in the other
  // formats. With 10 bytes at a block align of 4, frames is 3 and 2 bytes are filled; with none
  // read, nothing is.
  const bool unsigned8 = format_.type == SampleType::Int && format_.bits == 8;
  std::memset(out + got, unsigned8 ? 0x80 : 0, frames * align - got);
  return frames;
}

std::string PcmReader::shortfall() const {
  if (missing_ == 0) return {};
  // Bytes become sample frames, then seconds: 176400 missing bytes of 16-bit stereo at 44100 Hz
  // are 44100 frames, or 1.000 s.
  const double lost = static_cast<double>(missing_) / format_.block_align / format_.sample_rate;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", lost);
  return "the data chunk is " + num(missing_) + " bytes shorter than its header says (" +
         num(consumed_ + missing_) + "), " + seconds + " s of audio missing; encoded the " +
         num(consumed_) + " bytes that are there";
}

}  // namespace ac3enc
