// SPDX-License-Identifier: BSD-2-Clause
// The parts of ac3enc that need libFLAC, libsndfile, libsoxr and
// libebur128, for a build without those libraries (the Windows build):
// each refuses with a message that names the library it lacks. WAV, RF64,
// BW64 and raw PCM at an AC-3 rate need none of them.
#include "flac_reader.h"
#include "loudness.h"
#include "resampler.h"
#include "sndfile_reader.h"
#include "stream_params.h"

#include <string>

namespace ac3enc {

namespace {

const std::string kReads = "this build of ac3enc reads WAV, RF64, BW64 and raw PCM";

}  // namespace

std::unique_ptr<SampleReader> open_flac(ByteSource &) {
  throw InputError("FLAC input needs libFLAC, which this build of ac3enc lacks (" + kReads + ")");
}

std::unique_ptr<SampleReader> open_sndfile(ByteSource &, const std::string &container) {
  throw InputError(container + " input needs libsndfile, which this build of ac3enc lacks (" +
                   kReads + ")");
}

Resampler::Resampler(uint32_t input_rate, uint32_t output_rate, unsigned) {
  const std::string in = std::to_string(input_rate);
  std::string what = "resampling " + in + " Hz to " + std::to_string(output_rate) +
                     " Hz needs libsoxr, which this build of ac3enc lacks; ";
  // Input at a half or quarter rate is resampled by default, but the
  // encoder takes it as it is when asked.
  if (ac3host::rate_supported(input_rate))
    what += "--rate " + in + " encodes it at its own rate" +
            (ac3host::full_rate(input_rate) ? "" : ", as a reduced-rate stream");
  else
    what += std::string("give it input at ") + ac3host::supported_rates_text();
  throw InputError(what);
}

Resampler::~Resampler() = default;
void Resampler::process(const double *, size_t, std::vector<double> &) {}
void Resampler::flush(std::vector<double> &) {}

LoudnessMeter::LoudnessMeter(uint32_t, unsigned, const std::array<uint8_t, 6> &) {
  throw InputError(
      "--dialnorm auto needs libebur128, which this build of ac3enc lacks; give --dialnorm a "
      "number");
}

LoudnessMeter::~LoudnessMeter() = default;
void LoudnessMeter::add(const int16_t *, size_t) {}
double LoudnessMeter::integrated() const { return 0; }

}  // namespace ac3enc
