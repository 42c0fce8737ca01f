// SPDX-License-Identifier: BSD-2-Clause
// Many inputs encoded into one directory, several at a time.
#ifndef AC3ENC_BATCH_H
#define AC3ENC_BATCH_H

#include "encode_job.h"
#include "progress.h"

#include <string>
#include <vector>

namespace ac3enc {

// NAME.ac3 for an input: NAME is its file name without the extension (a
// name that is all extension, as ".wav", is kept whole). Empty when the
// input names no file (it ends in '/').
std::string output_name(const std::string &input);

// DIR/NAME.ac3 for each input. Throws std::runtime_error when two inputs
// would write the same output.
std::vector<std::string> batch_outputs(const std::string &dir,
                                       const std::vector<std::string> &inputs);

// Encodes inputs[i] to outputs[i] on up to `threads` threads, each job as a
// single run would, and ends with a summary line (unless quiet): how many
// were encoded and how many failed. Returns the worst exit status of the
// jobs.
int run_batch(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
              unsigned threads, const JobOptions &options, Console &console);

}  // namespace ac3enc

#endif
