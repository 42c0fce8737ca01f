// SPDX-License-Identifier: BSD-2-Clause
// FLAC streams for the ac3enc tests, made in memory with libFLAC's encoder.
#ifndef AC3ENC_TEST_FLAC_BUILDER_H
#define AC3ENC_TEST_FLAC_BUILDER_H

#include "wav_builder.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace containertest {

// Interleaved samples of `bits` bits (the 16-bit values shifted up to them,
// or down with rounding below 16), with a WAVEFORMATEXTENSIBLE_CHANNEL_MASK
// tag when a mask is given. Empty when the encoder refuses.
inline wavtest::Bytes flac(const std::vector<int16_t> &s, unsigned channels, uint32_t rate,
                           unsigned bits = 16, std::optional<uint32_t> mask = {},
                           const char *mask_key = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK") {
  // Holds the stream plus a write position, because libFLAC does not only append: on finish it
  // seeks back to fill in STREAMINFO, whose sample count and MD5 are known only then.
  struct Out {
    wavtest::Bytes bytes;
    size_t at = 0;
  } out;
  auto write = [](const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t n, uint32_t,
                  uint32_t, void *self) {
    Out &o = *static_cast<Out *>(self);
    // Grow only when a write passes the end; one made after seeking back overwrites in place and
    // keeps the audio behind it.
    if (o.bytes.size() < o.at + n) o.bytes.resize(o.at + n);
    std::copy(buffer, buffer + n, o.bytes.begin() + static_cast<long>(o.at));
    o.at += n;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  auto seek = [](const FLAC__StreamEncoder *, FLAC__uint64 to, void *self) {
    static_cast<Out *>(self)->at = static_cast<size_t>(to);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  };
  auto tell = [](const FLAC__StreamEncoder *, FLAC__uint64 *at, void *self) {
    *at = static_cast<Out *>(self)->at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  };
  FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(e, channels);
  FLAC__stream_encoder_set_bits_per_sample(e, bits);
  FLAC__stream_encoder_set_sample_rate(e, rate);
  // With the subset on, init would refuse parameters outside FLAC's streamable subset.
  FLAC__stream_encoder_set_streamable_subset(e, false);
  FLAC__StreamMetadata *tags = nullptr;
  if (mask) {
    tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    char value[16];
    std::snprintf(value, sizeof value, "0x%X", *mask);
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, mask_key, value);
    // The false hands the entry's memory to tags instead of copying it, so deleting tags frees it
    // too.
    FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, false);
    // The encoder keeps this pointer rather than a copy of the block, so tags must outlive the
    // finish below.
    FLAC__stream_encoder_set_metadata(e, &tags, 1);
  }
  std::vector<FLAC__int32> wide(s.size());
  // A sample of 300 becomes 76800 at 24 bits (times 256) and 1 at 8 bits, (300 + 128) >> 8. At 32
  // bits, -32768 * 65536 is exactly the lowest FLAC__int32.
  for (size_t i = 0; i < s.size(); ++i)
    wide[i] = bits >= 16 ? FLAC__int32{s[i]} * (1 << (bits - 16))
                         : (FLAC__int32{s[i]} + (1 << (15 - bits))) >> (16 - bits);
  // The count passed is per channel, not the total of interleaved values. Finish flushes the last
  // partial block, so its result counts too.
  const bool ok = FLAC__stream_encoder_init_stream(e, write, seek, tell, nullptr, &out) ==
                      FLAC__STREAM_ENCODER_INIT_STATUS_OK &&
                  FLAC__stream_encoder_process_interleaved(
                      e, wide.data(), static_cast<uint32_t>(s.size() / channels)) &&
                  FLAC__stream_encoder_finish(e);
  FLAC__stream_encoder_delete(e);
  if (tags) FLAC__metadata_object_delete(tags);
  // After a failure, out may hold a partial stream, which is dropped.
  return ok ? out.bytes : wavtest::Bytes{};
}

}  // namespace containertest

#endif
