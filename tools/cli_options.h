// SPDX-License-Identifier: BSD-2-Clause
// The command line of ac3enc.
#ifndef AC3ENC_CLI_OPTIONS_H
#define AC3ENC_CLI_OPTIONS_H

#include "encode_job.h"

#include <string>
#include <vector>

namespace ac3enc {

struct CliOptions {
  JobOptions job;
  std::string output_dir;  // -o: batch mode
  unsigned jobs = 0;       // 0: one per core
  bool help = false;
  bool version = false;
  std::vector<std::string> inputs;
  std::string output;  // single mode
};

// Parses argv. Throws UsageError with a one-line message.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
CliOptions parse_command_line(int argc, char **argv);

std::string help_text();

// The long names of every option, from the tables that drive the parser
// and --help.
std::vector<std::string> option_names();

}  // namespace ac3enc

#endif
