// SPDX-License-Identifier: BSD-2-Clause
// ac3enc: encodes WAV or raw PCM into AC-3 with the ac3krn library.
#include "batch.h"
#include "cli_options.h"
#include "encode_job.h"
#include "platform.h"
#include "progress.h"
#include "signals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#ifndef AC3ENC_VERSION
// What --version prints when the build does not define the macro.
#define AC3ENC_VERSION "unknown"
#endif

namespace {

// mkdir -p: creates the directory and those above it that are missing.
bool make_directories(const std::string &dir) {
  // Each pass makes one longer prefix: "a/b/c" gives "a", "a/b" and "a/b/c". Starting at 1 keeps
  // the leading separator of an absolute path from producing an empty first name. Prefixes that
  // exist are passed to make_directory too, so it has to succeed for them.
  for (size_t at = 1;; ++at) {
    while (at < dir.size() && !ac3enc::platform::is_separator(dir[at])) ++at;
    if (!ac3enc::platform::make_directory(dir.substr(0, at))) return false;
    if (at >= dir.size()) return true;
  }
}

}  // namespace

int ac3enc::tool_main(int argc, char **argv) {
  CliOptions o;
  try {
    o = parse_command_line(argc, argv);
  } catch (const UsageError &e) {
    // No Console exists yet at this point, so the message goes out through the platform layer
    // directly.
    platform::write_error_text(std::string("ac3enc: ") + e.what() + "\n");
    return kExitUsage;
  }
  if (o.help || o.version) {
    if (o.help)
      std::fputs(help_text().c_str(), stdout);
    else
      std::printf("ac3enc %s\n", AC3ENC_VERSION);
    // A full disk or a closed pipe is not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      platform::write_error_text(std::string("ac3enc: standard output: write error: ") +
                                 strerror(errno) + "\n");
      return kExitFailed;
    }
    return kExitOk;
  }

  install_signal_cleanup();
  Console console;

  // Without an output directory there is a single job, and only the first input is used.
  if (o.output_dir.empty()) {
    if (o.jobs)
      console.line(
          "ac3enc: warning: -j (--jobs) is for several inputs with -o DIR; one file is "
          "encoded, so it does nothing");
    console.set_files(1);
    console.start_progress(!o.job.quiet);
    int status = run_encode_job(o.inputs[0], o.output, o.job, console);
    console.stop_progress();
    // Only a single run ends this way; in a batch, run_batch turns the same status into a plain
    // failure of that file.
    if (status == kExitClosedPipe) platform::end_after_closed_pipe();
    return status;
  }

  const platform::FileInfo dir = platform::file_info(o.output_dir);
  if (dir.kind == platform::FileInfo::kMissing) {
    // errno still comes from file_info here, so no call may be put in between. Only a path that
    // does not exist is created; any other error, such as a denied permission, is reported as it
    // is.
    if (errno != ENOENT || !make_directories(o.output_dir)) {
      console.error(o.output_dir, std::string("cannot create the directory: ") + strerror(errno));
      return kExitFailed;
    }
  } else if (dir.kind != platform::FileInfo::kDirectory) {
    console.error(o.output_dir, "is not a directory");
    return kExitUsage;
  }
  std::vector<std::string> outputs;
  try {
    // All output names are settled before the first job starts, so a clash between two inputs ends
    // the run with nothing encoded.
    outputs = batch_outputs(o.output_dir, o.inputs);
  } catch (const std::runtime_error &e) {
    console.line(std::string("ac3enc: ") + e.what());
    return kExitUsage;
  }
  // hardware_concurrency() may return 0 when the count is unknown; the call to run_batch then uses
  // one thread.
  unsigned threads = o.jobs ? o.jobs : std::thread::hardware_concurrency();
  console.set_files(static_cast<unsigned>(o.inputs.size()));
  console.start_progress(!o.job.quiet);
  int status = run_batch(o.inputs, outputs, threads ? threads : 1, o.job, console);
  console.stop_progress();
  return status;
}
