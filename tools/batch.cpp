#include "batch.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

namespace ac3enc {

std::vector<std::string> batch_outputs(const std::string &dir,
                                       const std::vector<std::string> &inputs) {
  std::vector<std::string> outputs;
  std::map<std::string, std::string> seen;
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  for (const std::string &in : inputs) {
    std::string name = in.substr(in.rfind('/') == std::string::npos ? 0 : in.rfind('/') + 1);
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.empty()) throw std::runtime_error(in + ": has no file name to name its output after");
    std::string out = prefix + name + ".ac3";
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
  std::atomic<size_t> next{0};
  std::atomic<int> worst{kExitOk};
  auto work = [&] {
    for (size_t i; (i = next++) < inputs.size();) {
      int status = run_encode_job(inputs[i], outputs[i], options, console);
      console.file_finished();
      int seen = worst.load();
      while (status > seen && !worst.compare_exchange_weak(seen, status)) {
      }
    }
  };
  const size_t n = std::clamp<size_t>(threads, 1, inputs.size());
  std::vector<std::thread> pool;
  for (size_t t = 1; t < n; ++t) pool.emplace_back(work);
  work();
  for (std::thread &t : pool) t.join();
  return worst;
}

}  // namespace ac3enc
