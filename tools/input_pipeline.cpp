// SPDX-License-Identifier: BSD-2-Clause
#include "input_pipeline.h"

#include "input_format.h"
#include "resampler.h"
#include "stream_params.h"
#include "wav_reader.h"

#include <algorithm>
#include <cmath>

namespace ac3enc {

namespace {

// Turns whatever a reader delivers into 16-bit frames at an AC-3 rate. The constructor fixes the
// channel map and output rate once, and both then decide which path read() takes: straight from
// the reader's bytes to 16 bits, or through fill(), which converts a block to double, folds it
// down, resamples it and queues the result in ready_. read() takes frames from the front of that
// queue and advances ready_at_. The scratch vectors are members, so their storage is reused from
// block to block.
std::string num(uint64_t v) { return std::to_string(v); }

// Named speakers take precedence over the channel mask, and there must be exactly one per channel;
// the mask and count are used only when no speakers are named.
ChannelMap map_of(const PcmFormat &f) {
  if (!f.speakers.empty()) {
    if (f.speakers.size() != f.channels)
      throw LayoutError("the channel layout names " + num(f.speakers.size()) + " speakers for " +
                        num(f.channels) + " channels");
    return map_speakers(f.speakers);
  }
  return map_channels(f.channels, f.channel_mask);
}

}  // namespace

// A forced rate wins even over an input that is already at a full AC-3 rate. Without one, 48000
// stays 48000 and 96000 becomes 48000.
uint32_t choose_output_rate(uint32_t input_rate, std::optional<uint32_t> forced) {
  if (forced) return *forced;
  if (ac3host::full_rate(input_rate)) return input_rate;
  // The half and quarter rates too: their reduced-rate streams are for
  // those who ask for them with --rate.
  return ac3host::family_full_rate(input_rate);
}

InputPipeline::InputPipeline(std::unique_ptr<SampleReader> reader, const InputOptions &options)
    : reader_(std::move(reader)) {
  const PcmFormat &f = reader_->format();
  const uint32_t in = f.sample_rate;
  // A rate AC-3 supports passes without the range test; the limits apply only to rates that would
  // have to be resampled.
  if (!ac3host::rate_supported(in) && (in < kMinInputRate || in > kMaxInputRate))
    throw InputError("sample rate " + num(in) + " Hz is not supported (AC-3 takes " +
                     ac3host::supported_rates_text() + "; ac3enc resamples " + num(kMinInputRate) +
                     " to " + num(kMaxInputRate) + " Hz to one of them)");
  map_ = map_of(f);
  rate_ = choose_output_rate(in, options.rate);
  // resampled() compares rate_ with the reader's rate, and the resampler is built for the folded
  // channel count, so both map_ and rate_ must be set before this line.
  if (resampled()) resampler_ = std::make_unique<Resampler>(in, rate_, map_.channels);
}

InputPipeline InputPipeline::open(ByteSource &src, const InputOptions &options) {
  std::unique_ptr<SampleReader> reader;
  if (options.raw)
    reader = std::make_unique<PcmReader>(
        PcmReader::open_raw(src, options.raw_rate, options.raw_channels));
  else
    reader = open_reader(src, WavOptions{options.ignore_length});
  return InputPipeline(std::move(reader), options);
}

// Defaulted here because the header only forward-declares Resampler, and destroying or moving its
// unique_ptr needs the complete type.
InputPipeline::~InputPipeline() = default;
InputPipeline::InputPipeline(InputPipeline &&) noexcept = default;
InputPipeline &InputPipeline::operator=(InputPipeline &&) noexcept = default;

std::optional<uint64_t> InputPipeline::expected_frames() const {
  std::optional<uint64_t> frames = reader_->expected_frames();
  if (!frames || !resampled()) return frames;
  // Rounds to the nearest frame, halves upwards: 1001 frames at 96000 Hz give 500.5 at 48000 Hz,
  // reported as 501.
  return static_cast<uint64_t>(
      std::llround(static_cast<long double>(*frames) * rate_ / reader_->format().sample_rate));
}

// Adds blocks until at least `frames` unread frames are queued or the reader has ended. One pass
// may not suffice: when going from 96000 to 48000 Hz a block yields about half its frames, so the
// loop reads again.
void InputPipeline::fill(size_t frames) {
  const PcmFormat &f = reader_->format();
  const unsigned out_channels = map_.channels;
  while (ready_.size() - ready_at_ < frames * out_channels && !ended_) {
    if (ready_at_ > 0) {
      // Drops the samples already read, so the queue doesn't grow with the length of the input.
      ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(ready_at_));
      ready_at_ = 0;
    }
    bytes_.resize(frames * f.block_align);
    const size_t n = reader_->read(bytes_.data(), frames);
    // A short block marks the end of the input, and the frames it did bring are still processed
    // below.
    ended_ = n < frames;
    wide_.resize(n * f.channels);
    convert_to_double(bytes_.data(), wide_.size(), f.type, f.bits, wide_.data());
    const std::vector<double> *block = &wide_;
    if (map_.mixed()) {
      // Zeroed for every block because the mix below accumulates with +=.
      folded_.assign(n * out_channels, 0.0);
      for (size_t i = 0; i < n; ++i) {
        const double *x = &wide_[i * f.channels];
        double *y = &folded_[i * out_channels];
        for (unsigned o = 0; o < out_channels; ++o)
          for (unsigned c = 0; c < f.channels; ++c) y[o] += map_.mix[o][c] * x[c];
      }
      block = &folded_;
    }
    if (resampler_) {
      resampler_->process(block->data(), n, ready_);
      // The resampler's remaining output is drawn once, after the last block has gone in; ended_
      // then stops the loop.
      if (ended_) resampler_->flush(ready_);
    } else {
      ready_.insert(ready_.end(), block->begin(), block->end());
    }
  }
}

size_t InputPipeline::read(int16_t *out, size_t max_frames) {
  const PcmFormat &f = reader_->format();
  // With no fold and no resampling the samples never pass through double, and ready_ stays unused.
  if (!map_.mixed() && !resampler_) {
    bytes_.resize(max_frames * f.block_align);
    const size_t n = reader_->read(bytes_.data(), max_frames);
    clipped_ += convert_to_s16(bytes_.data(), n * f.channels, f.type, f.bits, out);
    return n;
  }
  fill(max_frames);
  // After the end of the input the queue may hold less than was asked for, and that short count
  // tells the caller so. Surplus frames stay queued for the next call.
  const size_t n = std::min(max_frames, (ready_.size() - ready_at_) / map_.channels);
  clipped_ += convert_double_to_s16(ready_.data() + ready_at_, n * map_.channels, out);
  ready_at_ += n * map_.channels;
  return n;
}

std::string InputPipeline::describe() const {
  const PcmFormat &f = reader_->format();
  std::string s = reader_->container() + ", " + num(f.sample_rate) + " Hz, " + num(f.channels) +
                  (f.channels == 1 ? " channel of " : " channels of ") + reader_->encoding() +
                  ", layout ";
  s += map_.mixed() ? map_.input_name + " " + map_.how() + " " + map_.name : map_.name;
  if (resampled()) s += ", resampled to " + num(rate_) + " Hz";
  return s;
}

std::string InputPipeline::processing() const {
  std::string s;
  if (resampled())
    s = "resampled " + num(reader_->format().sample_rate) + " -> " + num(rate_) + " Hz";
  if (map_.mixed()) {
    if (!s.empty()) s += ", ";
    // Keeps only the name before the first space, so "7.1 (...)" becomes "7.1"; a name without a
    // space is kept whole.
    s += map_.input_name.substr(0, map_.input_name.find(' '));
    s += std::string(" ") + map_.how() + " ";
    s += map_.name;
  }
  return s;
}

}  // namespace ac3enc
