// SPDX-License-Identifier: BSD-2-Clause
// One input encoded to one output: the whole of what `ac3enc IN OUT` does.
#ifndef AC3ENC_ENCODE_JOB_H
#define AC3ENC_ENCODE_JOB_H

#include "input_pipeline.h"
#include "metadata_options.h"
#include "progress.h"

#include <cstdint>
#include <string>

namespace ac3enc {

// kExitClosedPipe is no exit status: the reader of the output pipe went
// away, and the program ends as platform::end_after_closed_pipe() does.
enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitClosedPipe = 3 };

struct JobOptions {
  int kbps = 0;  // 0: the default for the channel count
  InputOptions input;
  bool verbose = false;
  bool quiet = false;
  MetadataOptions metadata;
  bool strict = false;      // a frame replaced by silence fails the run
  bool no_clobber = false;  // an existing OUTPUT file is refused
  bool force = false;       // an existing OUTPUT that is audio may be replaced
  bool spdif = false;       // IEC 61937 bursts instead of the bare AC-3 stream
};

// Encodes `input` ("-": standard input) into `output` ("-": standard
// output), reporting on `console`. Returns an ExitStatus.
int run_encode_job(const std::string &input, const std::string &output, const JobOptions &options,
                   Console &console);

}  // namespace ac3enc

#endif
