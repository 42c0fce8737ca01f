// SPDX-License-Identifier: BSD-2-Clause
// Messages on standard error, and the progress line.
//
// All output to standard error goes through one Console so lines from
// parallel jobs never interleave and a message never lands in the middle of
// the progress line. The progress line is redrawn a few times per second by a
// thread of its own while it is enabled:
//     [|] 42% 00:00:12.34 251.3x realtime
// showing the share of the known input length done, the audio encoded so far
// and the speed. A batch knows the sizes of all its input files before it
// starts, and its share done is counted in input bytes, so it never goes
// back as files open; a single run counts it in audio time.
#ifndef AC3ENC_PROGRESS_H
#define AC3ENC_PROGRESS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace ac3enc {

// Formats seconds as HH:MM:SS.cc.
std::string format_time(double seconds);
// "1 frame", "2 frames".
std::string count_of(uint64_t n, const char *noun);

class Console {
 public:
  // Lines on standard error, one whole line per call.
  void line(const std::string &text);
  void error(const std::string &file, const std::string &what);
  void warning(const std::string &file, const std::string &what);

  // Progress counters; jobs add to them as they go.
  void add_expected(uint64_t microseconds) { expected_us_ += microseconds; }
  void add_done(uint64_t microseconds) { done_us_ += microseconds; }
  void set_files(unsigned total) { files_total_ = total; }
  // Input bytes of the whole run, when known up front; then the share done
  // is counted in the bytes the jobs report.
  void set_total_bytes(uint64_t total) { bytes_total_ = total; }
  void add_bytes(uint64_t bytes) { bytes_done_ += bytes; }
  void file_finished() { ++files_done_; }

  // Starts or stops the progress line (no-op unless standard error is a
  // terminal when started with enabled true).
  void start_progress(bool enabled);
  void stop_progress();

 private:
  void draw_locked();
  void clear_locked();
  void run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::thread ticker_;
  bool running_ = false;
  bool shown_ = false;
  unsigned spin_ = 0;
  int64_t started_ns_ = 0;
  std::atomic<uint64_t> expected_us_{0};
  std::atomic<uint64_t> done_us_{0};
  std::atomic<unsigned> files_total_{0};
  std::atomic<uint64_t> bytes_total_{0};
  std::atomic<uint64_t> bytes_done_{0};
  std::atomic<unsigned> files_done_{0};
};

}  // namespace ac3enc

#endif
