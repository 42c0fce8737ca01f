// SPDX-License-Identifier: BSD-2-Clause
#include "stream_metadata.h"

#include "frame_header.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ac3enc {

// Puts the user's metadata into encoded AC-3 frames. apply() patches a copy of each outgoing
// frame; when there is a meter, finish() turns the integrated loudness into a dialnorm and patches
// the frames again in the output. dialnorm_for() rounds the negated loudness and keeps it within 1
// to 31, so -23.8 gives 24.
unsigned dialnorm_for(double lufs) {
  if (!(lufs > -31.0)) return 31;  // also silence (minus infinity) and NaN
  if (lufs >= -1.0) return 1;
  return static_cast<unsigned>(std::lround(-lufs));
}

StreamMetadata::StreamMetadata(const MetadataOptions &options, const ac3host::StreamConfig &config)
    : bsi_(options.bsi), frame_(AC3_KRN_MAX_FRAME_BYTES) {
  if (options.dialnorm_auto)
    meter_ = std::make_unique<LoudnessMeter>(config.sample_rate, config.channels, config.source);
}

std::span<const uint8_t> StreamMetadata::apply(std::span<const uint8_t> frame) {
  if (bsi_ == ac3host::BsiMetadata{} || frame.size() > frame_.size()) return frame;
  std::copy(frame.begin(), frame.end(), frame_.begin());
  ac3host::rewrite_bsi(frame_.data(), frame.size(), bsi_);
  return {frame_.data(), frame.size()};
}

void StreamMetadata::finish(Output &out) {
  if (!meter_) return;
  lufs_ = meter_->integrated();
  // Kept in bsi_ along with lufs_, which summary() prints, so summary() has to be called after
  // this.
  bsi_.dialnorm = dialnorm_for(lufs_);
  // Rewrite the stream in place, a run of whole frames at a time.
  std::vector<uint8_t> chunk(1 << 20);
  const uint64_t total = out.bytes_written();
  for (uint64_t at = 0; at < total;) {
    const size_t got = static_cast<size_t>(std::min<uint64_t>(chunk.size(), total - at));
    out.read_at(at, chunk.data(), got);
    size_t done = 0;
    while (done < got) {
      const size_t length = ac3host::sync_frame_length(chunk.data() + done, got - done);
      if (length == 0) throw OutputError("no sync frame at byte " + std::to_string(at + done));
      // A frame that crosses the chunk's end waits for the next pass, which starts at its first
      // byte: 585 frames of 1792 bytes fit, and the 256 bytes left over are read again.
      if (done + length > got) break;
      ac3host::rewrite_bsi(chunk.data() + done, length, bsi_);
      done += length;
    }
    // Without a whole frame, at would not advance and the loop would never end.
    if (done == 0) throw OutputError("cut-short frame at byte " + std::to_string(at));
    out.write_at(at, chunk.data(), done);
    at += done;
  }
}

std::string StreamMetadata::summary() const {
  if (!meter_) return "";
  char buf[80];
  if (std::isinf(lufs_))
    std::snprintf(buf, sizeof buf, "dialnorm %u (silent)", bsi_.dialnorm);
  else
    std::snprintf(buf, sizeof buf, "dialnorm %u (%.1f LUFS)", bsi_.dialnorm, lufs_);
  return buf;
}

}  // namespace ac3enc
