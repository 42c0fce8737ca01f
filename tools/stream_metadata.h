// SPDX-License-Identifier: BSD-2-Clause
// The programme metadata on its way into the stream: each frame leaves the
// encoder with the library's defaults and gets the user's values here,
// before any writer sees it. With --dialnorm auto the loudness is measured
// while the input passes, and at the end the frames already written to the
// (temporary) output file are rewritten with the dialnorm it gives.
#ifndef AC3ENC_STREAM_METADATA_H
#define AC3ENC_STREAM_METADATA_H

#include "frame_stream.h"
#include "loudness.h"
#include "metadata_options.h"
#include "output_file.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ac3enc {

class StreamMetadata {
 public:
  StreamMetadata(const MetadataOptions &options, const ac3host::StreamConfig &config);

  // The input as it is pushed into the stream (input channel order); only
  // measured with --dialnorm auto.
  void add_input(const int16_t *pcm, size_t frames) {
    if (meter_) meter_->add(pcm, frames);
  }
  // The frame as it goes out: the encoder's bytes when the metadata is the
  // default, else a rewritten copy (valid until the next call).
  std::span<const uint8_t> apply(std::span<const uint8_t> frame);
  // End of the stream: with --dialnorm auto, sets dialnorm from the measured
  // loudness and rewrites every frame `out` holds. Throws OutputError.
  void finish(Output &out);
  // What the summary says about the metadata ("dialnorm 24 (-23.8 LUFS)"),
  // empty without --dialnorm auto.
  std::string summary() const;

 private:
  ac3host::BsiMetadata bsi_;
  std::unique_ptr<LoudnessMeter> meter_;
  double lufs_ = 0;
  std::vector<uint8_t> frame_;
};

}  // namespace ac3enc

#endif
