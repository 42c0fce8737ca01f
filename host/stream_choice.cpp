// SPDX-License-Identifier: BSD-2-Clause
#include "stream_choice.h"

#include <algorithm>
#include <vector>

#include "stream_params.h"

namespace ac3host {

// Checks a host's request and turns it into a StreamConfig or an error with a readable message.
// choose_stream() tests rate, channels and bit rate in that order, since the bit rate depends on
// the other two. open_stream() goes on to open the encoder, while check_stream() only tries a
// frame of silence.
std::optional<StreamConfig> choose_stream(const StreamRequest &r, StreamError *error) {
  StreamError dummy;
  StreamError &e = error ? *error : dummy;
  e = StreamError{};
  const std::string rate = std::to_string(r.sample_rate) + " Hz";
  if (!rate_supported(r.sample_rate)) {
    e = {StreamError::kRate,
         rate + " is not an AC-3 sample rate (" + std::string(supported_rates_text()) + ")"};
    return std::nullopt;
  }
  if (r.channels < 1 || r.channels > 6) {
    e = {StreamError::kChannels,
         std::to_string(r.channels) + " channels: AC-3 carries 1 to 6 channels"};
    return std::nullopt;
  }
  // A request of 0 means the default, which then passes through the same validity check as an
  // explicit rate.
  const int kbps = r.kbps != 0 ? r.kbps : default_bit_rate(r.sample_rate, r.channels);
  const std::vector<int> valid = bit_rates_for(r.sample_rate);
  if (std::find(valid.begin(), valid.end(), kbps) == valid.end()) {
    e = {StreamError::kBitRate, std::to_string(kbps) + " kbit/s is not an AC-3 bit rate at " +
                                    rate + " (valid: " + bit_rates_text(r.sample_rate) +
                                    " kbit/s)"};
    return std::nullopt;
  }
  StreamConfig c;
  c.sample_rate = r.sample_rate;
  c.kbps = kbps;
  c.channels = r.channels;
  c.source = r.source;
  return c;
}

std::optional<FrameStream> open_stream(const StreamRequest &r, StreamError *error) {
  StreamError dummy;
  StreamError &e = error ? *error : dummy;
  // choose_stream() also resets e, so a successful open leaves the default StreamError.
  const std::optional<StreamConfig> config = choose_stream(r, &e);
  if (!config) return std::nullopt;
  OpenError why = OpenError::kNone;
  std::optional<FrameStream> stream = FrameStream::open(*config, &why);
  // Only kNoFit keeps its own kind; a refusal, a bad source index or lack of memory becomes
  // kOther, told apart by the text.
  if (!stream)
    e = {why == OpenError::kNoFit ? StreamError::kNoFit : StreamError::kOther,
         describe(why, *config)};
  return stream;
}

// Returns a default StreamError when the parameters pass and silence fits.
StreamError check_stream(const StreamRequest &r) {
  StreamError e;
  const std::optional<StreamConfig> config = choose_stream(r, &e);
  if (config && !encode_silence_frame(config->sample_rate, config->kbps, config->channels))
    e = {StreamError::kNoFit, describe(OpenError::kNoFit, *config)};
  return e;
}

}  // namespace ac3host
