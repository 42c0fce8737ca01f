// SPDX-License-Identifier: BSD-2-Clause
// Sample-rate conversion to an AC-3 rate with libsoxr (very high quality,
// linear phase), on interleaved doubles, so that the rounding to 16 bits
// comes after it.
#ifndef AC3ENC_RESAMPLER_H
#define AC3ENC_RESAMPLER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct soxr;

namespace ac3enc {

// Input rates the resampler takes.
inline constexpr uint32_t kMinInputRate = 8000;
inline constexpr uint32_t kMaxInputRate = 384000;

// The rate to encode input of `input_rate` at: `forced` when given (--rate),
// else the input's own rate when it is a full AC-3 rate (48000, 44100,
// 32000 Hz), else 44100 Hz for the 44.1 kHz family (multiples of 11025 Hz:
// 22050, 11025, 88200, ...) and 48000 Hz for every other rate (24000,
// 16000, 96000, ...). Without --rate the stream is thus always at a full
// rate, which every A/52 decoder plays; the half and quarter rates give
// reduced-rate streams only when --rate asks for them.
uint32_t choose_output_rate(uint32_t input_rate, std::optional<uint32_t> forced);

class Resampler {
 public:
  // Throws InputError when libsoxr refuses.
  Resampler(uint32_t input_rate, uint32_t output_rate, unsigned channels);
  ~Resampler();
  Resampler(const Resampler &) = delete;
  Resampler &operator=(const Resampler &) = delete;

  // Takes `frames` interleaved sample frames at the input rate and appends
  // the sample frames it has ready at the output rate to `out`.
  void process(const double *in, size_t frames, std::vector<double> &out);
  // End of the input: appends the rest. After it, the output holds
  // round(input frames * output rate / input rate) sample frames, aligned
  // with the input (the filter's delay is taken out).
  void flush(std::vector<double> &out);

 private:
  void run(const double *in, size_t frames, std::vector<double> &out);

  soxr *soxr_ = nullptr;
  unsigned channels_;
  double ratio_;
};

}  // namespace ac3enc

#endif
