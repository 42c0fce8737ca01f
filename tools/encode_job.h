// One input encoded to one output: the whole of what `ac3enc IN OUT` does.
#ifndef AC3ENC_ENCODE_JOB_H
#define AC3ENC_ENCODE_JOB_H

#include "progress.h"

#include <cstdint>
#include <string>

namespace ac3enc {

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct JobOptions {
  int kbps = 0;       // 0: the default for the channel count
  uint32_t rate = 0;  // --rate: the AC-3 rate to encode at; 0: by the input's rate
  bool raw = false;
  uint32_t raw_rate = 0;
  unsigned raw_channels = 0;
  bool ignore_length = false;  // WAV: read the data to the end whatever its size says
  bool verbose = false;
  bool quiet = false;
};

// Encodes `input` ("-": standard input) into `output` ("-": standard
// output), reporting on `console`. Returns an ExitStatus.
int run_encode_job(const std::string &input, const std::string &output, const JobOptions &options,
                   Console &console);

}  // namespace ac3enc

#endif
