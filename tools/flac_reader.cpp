// SPDX-License-Identifier: BSD-2-Clause
#include "flac_reader.h"

#include <FLAC/stream_decoder.h>

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ac3enc {

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

// Turns libFLAC's callbacks into a reader that is asked for samples. read() steps the decoder,
// on_write() packs each decoded frame into pending_, and read() copies from there. The callbacks
// must not throw through the C library, so they leave their findings in error_ and damage_, which
// are examined as soon as the decoder returns.
class FlacReader final : public SampleReader {
 public:
  explicit FlacReader(ByteSource &src);
  // The decoder's callbacks hold the object's address.
  FlacReader(const FlacReader &) = delete;
  FlacReader &operator=(const FlacReader &) = delete;

  std::string encoding() const override { return num(stream_bits_) + "-bit FLAC"; }
  // STREAMINFO uses 0 for an unknown length, which must not be passed on as an empty file.
  std::optional<uint64_t> expected_frames() const override {
    return total_ ? std::optional<uint64_t>(total_) : std::nullopt;
  }
  size_t read(unsigned char *out, size_t max_frames) override;
  std::string shortfall() const override;

 private:
  static FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder *, FLAC__byte buffer[],
                                               size_t *bytes, void *self);
  static FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder *,
                                                 const FLAC__Frame *frame,
                                                 const FLAC__int32 *const channels[], void *self);
  static void on_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata,
                          void *self);
  static void on_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status,
                       void *self);
  void fail_if_error() const;

  struct DecoderDelete {
    void operator()(FLAC__StreamDecoder *d) const { FLAC__stream_decoder_delete(d); }
  };

  // Borrowed: the source has to outlive the reader.
  ByteSource *src_;
  std::unique_ptr<FLAC__StreamDecoder, DecoderDelete> decoder_;
  bool have_info_ = false;
  unsigned stream_bits_ = 0;
  uint64_t total_ = 0;                  // from STREAMINFO; 0: unknown
  std::vector<unsigned char> pending_;  // decoded and packed, not yet read
  // Offset in bytes of the first unread byte in pending_. It is moved on instead of erasing at
  // every read.
  size_t pending_at_ = 0;
  // Samples per channel the decoder has delivered, which may be more than read() has handed out.
  uint64_t decoded_ = 0;
  // Set once the decoder has been finished; it must not be stepped again, and shortfall() has
  // nothing to say before.
  bool ended_ = false;
  bool input_ended_ = false;  // the source has given its last byte
  bool md5_ok_ = true;
  std::string error_;   // a read error or a stream the reader cannot take: fatal
  std::string damage_;  // what the decoder ran into
  // The value of decoded_ at the first damage. If decoded_ grows beyond it, audio followed the
  // damage.
  uint64_t damage_at_ = 0;
};

// Reads all metadata before returning, so the format is known as soon as the object exists. Throws
// InputError for input that does not get as far as its audio.
FlacReader::FlacReader(ByteSource &src) : src_(&src) {
  container_ = "FLAC";
  decoder_.reset(FLAC__stream_decoder_new());
  FLAC__StreamDecoder *d = decoder_.get();
  if (!d) throw std::bad_alloc();
  // These settings only take effect before the decoder is initialised. The outcome of the MD5
  // check is given by finish() at the end of the stream.
  FLAC__stream_decoder_set_md5_checking(d, true);
  // By default libFLAC reports STREAMINFO alone; the channel mask tag is in the Vorbis comments.
  FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  // The four null callbacks are those for seeking, telling, length and end of file. Decoding
  // straight through does without them, so a pipe will do as the source.
  const FLAC__StreamDecoderInitStatus init = FLAC__stream_decoder_init_stream(
      d, on_read, nullptr, nullptr, nullptr, nullptr, on_write, on_metadata, on_error, this);
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    throw InputError(std::string("cannot start the FLAC decoder: ") +
                     FLAC__StreamDecoderInitStatusString[init]);
  const bool ok = FLAC__stream_decoder_process_until_end_of_metadata(d);
  // The reader's own errors go first: after a failed read the decoder stops as well, and the file
  // would wrongly be called cut short.
  fail_if_error();
  // A file cut short ends before the audio, inside or after STREAMINFO.
  const bool whole = ok && have_info_ && damage_.empty();
  // Tested before damage_, because a truncated file can also make the decoder report damage, and
  // the missing end is the better explanation.
  if (!whole && input_ended_)
    throw InputError(have_info_ ? "the FLAC stream ends in its metadata, before any audio; the "
                                  "file is cut short"
                                : "the FLAC stream ends inside its STREAMINFO block; the file "
                                  "is cut short");
  if (!damage_.empty()) throw InputError(damage_);
  if (!whole) throw InputError("not a FLAC stream (no STREAMINFO block before the audio)");
}

FLAC__StreamDecoderReadStatus FlacReader::on_read(const FLAC__StreamDecoder *, FLAC__byte buffer[],
                                                  size_t *bytes, void *self) {
  auto *r = static_cast<FlacReader *>(self);
  // An InputError is stored and the decoder told to abort. The thread of control then returns to
  // the constructor or read(), where fail_if_error() throws it again.
  try {
    *bytes = r->src_->read(buffer, *bytes);
    if (*bytes == 0) r->input_ended_ = true;
  } catch (const InputError &e) {
    r->error_ = e.what();
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

void FlacReader::on_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *m,
                             void *self) {
  auto *r = static_cast<FlacReader *>(self);
  if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
    const FLAC__StreamMetadata_StreamInfo &info = m->data.stream_info;
    PcmFormat &f = r->format_;
    f.sample_rate = info.sample_rate;
    f.channels = info.channels;
    r->stream_bits_ = info.bits_per_sample;
    // Rounds odd sizes up to whole bytes: 12 bits are kept in 16, 20 bits in 24.
    f.bits = info.bits_per_sample <= 8    ? 8
             : info.bits_per_sample <= 16 ? 16
             : info.bits_per_sample <= 24 ? 24
                                          : 32;
    f.type = SampleType::Int;
    // Bytes for one sample of every channel: 20-bit stereo takes 2 * 3 = 6.
    f.block_align = f.channels * (f.bits / 8);
    r->total_ = info.total_samples;
    r->have_info_ = true;
  } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    // FLAC has no header field for a channel mask, so files with unusual layouts carry it in this
    // tag.
    static const char kKey[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
    const FLAC__StreamMetadata_VorbisComment &vc = m->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
      const auto *text = reinterpret_cast<const char *>(vc.comments[i].entry);
      // The key's length leaves out the terminating NUL that sizeof counts.
      const size_t length = vc.comments[i].length, key = sizeof kKey - 1;
      // Field names in Vorbis comments ignore case. A tag with nothing after the '=' is passed
      // over.
      if (length <= key || strncasecmp(text, kKey, key) != 0) continue;
      const std::string value(text + key, length - key);
      char *end = nullptr;
      // Base 0 accepts hexadecimal and decimal alike: 0x3F and 63 are the same mask.
      const unsigned long mask = std::strtoul(value.c_str(), &end, 0);
      // The whole value must be a number that fits 32 bits. A mask of 0 is taken as none given,
      // and if the tag occurs twice the later one counts.
      if (end == value.c_str() || *end != '\0' || mask > 0xFFFFFFFFul)
        r->error_ = "unreadable channel mask tag '" + value + "'";
      else if (mask != 0)
        r->format_.channel_mask = static_cast<uint32_t>(mask);
    }
  }
}

FLAC__StreamDecoderWriteStatus FlacReader::on_write(const FLAC__StreamDecoder *,
                                                    const FLAC__Frame *frame,
                                                    const FLAC__int32 *const channels[],
                                                    void *self) {
  auto *r = static_cast<FlacReader *>(self);
  const PcmFormat &f = r->format_;
  const FLAC__FrameHeader &h = frame->header;
  // The format was announced once from STREAMINFO and the packing below depends on it, so a frame
  // that differs cannot be taken.
  if (h.channels != f.channels || h.bits_per_sample != r->stream_bits_) {
    r->error_ = "a frame at sample " + num(r->decoded_) + " has " + num(h.channels) +
                " channels of " + num(h.bits_per_sample) + " bits, the stream " + num(f.channels) +
                " of " + num(r->stream_bits_);
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // Keep what is unread, then append the frame as little-endian samples of
  // the container size, the stream's bits at the top.
  std::vector<unsigned char> &p = r->pending_;
  // Drops the bytes already handed out before adding a frame, which keeps the buffer from growing
  // with the length of the file.
  p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(r->pending_at_));
  r->pending_at_ = 0;
  // For a 12-bit stream in 16-bit samples the shift is 4: a sample of -1 becomes 0xFFF0 and is
  // stored as the bytes F0 FF.
  const unsigned bytes = f.bits / 8, shift = f.bits - r->stream_bits_;
  size_t at = p.size();
  p.resize(at + size_t{h.blocksize} * f.block_align);
  for (unsigned i = 0; i < h.blocksize; ++i) {
    for (unsigned c = 0; c < f.channels; ++c) {
      uint32_t v = static_cast<uint32_t>(channels[c][i]) << shift;
      // With 8-bit audio -128 becomes 0, 0 becomes 0x80 and 127 becomes 0xFF; the carry out of the
      // low byte is dropped by the cast.
      if (bytes == 1) v += 0x80;  // 8-bit WAV samples are unsigned
      for (unsigned b = 0; b < bytes; ++b) p[at++] = static_cast<unsigned char>(v >> (8 * b));
    }
  }
  r->decoded_ += h.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacReader::on_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status,
                          void *self) {
  auto *r = static_cast<FlacReader *>(self);
  const char *what = "unparseable data";
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
      what = "lost frame sync";
      break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
      what = "a bad frame header";
      break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
      what = "a frame CRC mismatch";
      break;
    default:
      break;
  }
  // Only the first damage is kept, as later reports are often its consequence. The decoder carries
  // on after this callback; read() decides whether the damage is fatal.
  if (r->damage_.empty()) {
    r->damage_ =
        "damaged FLAC stream: " + std::string(what) + " after " + num(r->decoded_) + " samples";
    r->damage_at_ = r->decoded_;
  }
}

void FlacReader::fail_if_error() const {
  if (!error_.empty()) throw InputError(error_);
}

// Steps the decoder until enough bytes are pending or the stream has ended, so fewer frames than
// asked for mean the end.
size_t FlacReader::read(unsigned char *out, size_t max_frames) {
  const size_t align = format_.block_align;
  const size_t want = max_frames * align;
  while (pending_.size() - pending_at_ < want && !ended_) {
    const bool ok = FLAC__stream_decoder_process_single(decoder_.get());
    fail_if_error();
    // Damage followed by more audio is an error, as it is for flac -d;
    // damage where the stream ends is a file cut short.
    if (!damage_.empty() && decoded_ > damage_at_) throw InputError(damage_);
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_.get());
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
      ended_ = true;
      // False when the decoded audio does not match the stored MD5. That is known only now, after
      // the samples were delivered, so shortfall() reports it instead of an exception.
      md5_ok_ = FLAC__stream_decoder_finish(decoder_.get());
    } else if (!ok) {
      throw InputError(std::string("FLAC decoding failed after ") + num(decoded_) +
                       " samples: " + FLAC__StreamDecoderStateString[state]);
    }
  }
  const size_t n = std::min(want, pending_.size() - pending_at_);
  // With nothing pending the vector's data may be a null pointer, which memcpy must not be given.
  if (n) std::memcpy(out, pending_.data() + pending_at_, n);
  pending_at_ += n;
  // Exact, because both the request and pending_ consist of whole frames.
  return n / align;
}

// Tells why a stream that was read to its end may be incomplete, giving only the first reason that
// applies. A header promising 1000 samples where 900 came reports 100 missing; a failed MD5 is
// named last, since missing samples would cause it anyway.
std::string FlacReader::shortfall() const {
  if (!ended_) return {};
  if (total_ && decoded_ < total_)
    return "the FLAC stream ends " + num(total_ - decoded_) + " samples before its header says (" +
           num(total_) + "); encoded the " + num(decoded_) + " samples that are there";
  // Damage that still stands here had no audio after it, as read() throws in the other case.
  if (!damage_.empty()) return damage_ + ", where it ends; encoded the samples before";
  if (!md5_ok_)
    return "the decoded audio does not match the MD5 signature of the FLAC stream; the file is "
           "damaged";
  return {};
}

}  // namespace

// The constructor parses the metadata, so an unusable stream already throws InputError here.
std::unique_ptr<SampleReader> open_flac(ByteSource &src) {
  return std::make_unique<FlacReader>(src);
}

}  // namespace ac3enc
