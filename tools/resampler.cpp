// SPDX-License-Identifier: BSD-2-Clause
#include "resampler.h"

#include "byte_source.h"

#include <soxr.h>

#include <cmath>
#include <string>

namespace ac3enc {

// Streams interleaved doubles through one soxr instance that keeps its filter state between calls.
// process() feeds the blocks in order, flush() then drains the tail, and both go through run(),
// which appends to the caller's vector.
Resampler::Resampler(uint32_t input_rate, uint32_t output_rate, unsigned channels)
    : channels_(channels), ratio_(static_cast<double>(output_rate) / input_rate) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(input_rate, output_rate, channels, &error, &io, &quality, &runtime);
  if (!soxr_ || error)
    throw InputError("cannot resample from " + std::to_string(input_rate) + " to " +
                     std::to_string(output_rate) + " Hz: " + soxr_strerror(error));
}

Resampler::~Resampler() { soxr_delete(soxr_); }

void Resampler::run(const double *in, size_t frames, std::vector<double> &out) {
  // Room for what this input gives, plus what the filter still holds; when
  // that is not enough, the loop asks again.
  size_t room = static_cast<size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + 1024;
  for (;;) {
    const size_t at = out.size();
    out.resize(at + room * channels_);
    size_t used = 0, made = 0;
    soxr_error_t error =
        soxr_process(soxr_, in, frames, in ? &used : nullptr, out.data() + at, room, &made);
    // Cutting back to what was made keeps unused room out of the result, also when the error below
    // throws.
    out.resize(at + made * channels_);
    if (error) throw InputError(std::string("resampling failed: ") + error);
    if (in) {
      in += used * channels_;
      frames -= used;
    }
    if (made == room) continue;  // more may be waiting
    if (!in || frames == 0) return;
    // Input left, output room left and nothing taken: another round would loop forever.
    if (used == 0) throw InputError("resampling stalled");
  }
}

void Resampler::process(const double *in, size_t frames, std::vector<double> &out) {
  // An empty block must not reach run() with a null pointer, which there means the end of the
  // input.
  if (frames > 0) run(in, frames, out);
}

// With 0 frames the room is 1024, so a longer tail comes out in rounds of 1024.
void Resampler::flush(std::vector<double> &out) { run(nullptr, 0, out); }

}  // namespace ac3enc
