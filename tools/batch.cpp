// SPDX-License-Identifier: BSD-2-Clause
#include "batch.h"

#include "output_file.h"
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

namespace ac3enc {

std::string output_name(const std::string &input) {
  std::string name = input.substr(platform::file_name_start(input));
  if (name.empty()) return "";
  // Only the last extension goes: "a.b.wav" gives "a.b.ac3". A dot at position 0 does not count,
  // so ".wav" gives ".wav.ac3".
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name + ".ac3";
}

std::vector<std::string> batch_outputs(const std::string &dir,
                                       const std::vector<std::string> &inputs) {
  std::vector<std::string> outputs;
  std::map<std::string, std::string> seen;
  // back() needs a non-empty dir; tool_main comes here only when an output directory was given.
  const std::string prefix = platform::is_separator(dir.back()) ? dir : dir + "/";
  for (const std::string &in : inputs) {
    const std::string name = output_name(in);
    if (name.empty()) throw std::runtime_error(in + ": has no file name to name its output after");
    std::string out = prefix + name;
    // Maps each output path to the input that claimed it, so that the message can name both:
    // "x/song.wav" and "y/song.flac" would both become song.ac3.
    auto [it, fresh] = seen.emplace(out, in);
    if (!fresh)
      throw std::runtime_error(in + ": would write " + out + ", as " + it->second +
                               " does; rename one of them");
    outputs.push_back(out);
  }
  return outputs;
}

int run_batch(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
              unsigned threads, const JobOptions &options, Console &console) {
  // The share done is counted in input bytes of all files, known before
  // the first one opens.
  uint64_t total_bytes = 0;
  for (const std::string &in : inputs) {
    const platform::FileInfo info = platform::file_info(in);
    // Pipes and missing files have no size to count and add nothing to the total.
    if (info.kind == platform::FileInfo::kRegular) total_bytes += info.size;
  }
  console.set_total_bytes(total_bytes);

  std::atomic<size_t> next{0};
  std::atomic<int> worst{kExitOk};
  std::atomic<unsigned> failed{0};
  auto work = [&] {
    // The atomic increment hands each index to exactly one worker. Every worker takes one index
    // past the end before it stops, so next finishes above inputs.size().
    for (size_t i; (i = next++) < inputs.size();) {
      int status = run_encode_job(inputs[i], outputs[i], options, console);
      if (status == kExitClosedPipe) {
        // A FIFO among the outputs: the others go on.
        console.error(outputs[i], ClosedPipe().what());
        status = kExitFailed;
      }
      if (status != kExitOk) ++failed;
      console.file_finished();
      int seen = worst.load();
      // Raises worst to status unless it is already as high. A failed exchange reloads seen, so if
      // two workers bring 1 and 2 at once, 2 remains in either order.
      while (status > seen && !worst.compare_exchange_weak(seen, status)) {
      }
    }
  };
  // There are never more workers than files: 8 threads for 3 inputs make 3. The upper bound must
  // not be below 1, so inputs must not be empty.
  const size_t n = std::clamp<size_t>(threads, 1, inputs.size());
  std::vector<std::thread> pool;
  // The calling thread is a worker too, so one thread fewer is started.
  for (size_t t = 1; t < n; ++t) pool.emplace_back(work);
  work();
  // The workers use the locals of this function by reference, and the summary needs their final
  // counts, so all are joined first.
  for (std::thread &t : pool) t.join();
  if (!options.quiet)
    console.line(count_of(inputs.size(), "file") + ": " + std::to_string(inputs.size() - failed) +
                 " encoded, " + std::to_string(failed.load()) + " failed");
  return worst;
}

}  // namespace ac3enc
