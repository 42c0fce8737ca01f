// Many inputs encoded into one directory, several at a time.
#ifndef AC3ENC_BATCH_H
#define AC3ENC_BATCH_H

#include "encode_job.h"
#include "progress.h"

#include <string>
#include <vector>

namespace ac3enc {

// DIR/NAME.ac3 for each input (NAME: its file name without the extension).
// Throws std::runtime_error when two inputs would write the same output.
std::vector<std::string> batch_outputs(const std::string &dir,
                                       const std::vector<std::string> &inputs);

// Encodes inputs[i] to outputs[i] on up to `threads` threads, each job as a
// single run would. Returns the worst exit status of the jobs.
int run_batch(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
              unsigned threads, const JobOptions &options, Console &console);

}  // namespace ac3enc

#endif
