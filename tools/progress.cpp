// SPDX-License-Identifier: BSD-2-Clause
#include "progress.h"

#include "platform.h"

#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace ac3enc {

namespace {

// Prints messages and a live progress line on standard error, both under one lock. Jobs add to
// atomic counters without that lock, and a ticker thread reads them at each redraw. A message
// first erases the drawn line; the next tick draws it again. Progress once started has to be
// stopped before the Console is destroyed, since destroying a joinable thread ends the program.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr auto kRedraw = std::chrono::milliseconds(250);

}  // namespace

std::string format_time(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounding to whole hundredths before splitting lets the carry reach the larger fields: 59.996 s
  // becomes 6000 hundredths and prints as 00:01:00.00, not 00:00:60.00.
  const auto cs = static_cast<uint64_t>(seconds * 100.0 + 0.5);
  char buf[48];
  std::snprintf(
      buf, sizeof buf, "%02llu:%02llu:%02llu.%02llu", static_cast<unsigned long long>(cs / 360000),
      static_cast<unsigned long long>(cs / 6000 % 60),
      static_cast<unsigned long long>(cs / 100 % 60), static_cast<unsigned long long>(cs % 100));
  return buf;
}

std::string count_of(uint64_t n, const char *noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void Console::line(const std::string &text) {
  std::lock_guard<std::mutex> hold(lock_);
  clear_locked();
  platform::write_error_text(text + "\n");
}

void Console::error(const std::string &file, const std::string &what) {
  line("ac3enc: " + file + ": " + what);
}

void Console::warning(const std::string &file, const std::string &what) {
  line("ac3enc: warning: " + file + ": " + what);
}

void Console::start_progress(bool enabled) {
  if (!enabled || !platform::is_terminal(STDERR_FILENO)) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (running_) return;
  running_ = true;
  started_ns_ = now_ns();
  ticker_ = std::thread([this] { run(); });
}

void Console::stop_progress() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_) return;
    running_ = false;
    clear_locked();
  }
  // The lock is already released here, because the ticker must take it again to leave its wait;
  // joining while holding it would deadlock.
  wake_.notify_all();
  ticker_.join();
}

void Console::run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (running_) {
    wake_.wait_for(hold, kRedraw);
    // The wait gives up the lock, so stop_progress() may have erased the line meanwhile; drawing
    // without this second check would put it back.
    if (running_) draw_locked();
  }
}

void Console::clear_locked() {
  if (!shown_) return;
  std::fputs(platform::clear_line(), stderr);
  shown_ = false;
}

void Console::draw_locked() {
  static const char spinner[] = "|/-\\";
  const double wall = static_cast<double>(now_ns() - started_ns_) * 1e-9;
  const double done = static_cast<double>(done_us_.load()) * 1e-6;
  const double expected = static_cast<double>(expected_us_.load()) * 1e-6;
  char buf[160];
  int n = std::snprintf(buf, sizeof buf, "[%c]", spinner[spin_++ % 4]);
  if (files_total_ > 1)
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), " %u/%u files",
                       files_done_.load(), files_total_.load());
  const uint64_t bytes_total = bytes_total_.load();
  if (bytes_total > 0 || expected > 0) {
    // Bytes win over audio time when their total is known: 50 of 200 bytes gives 25%, whatever the
    // audio counters say.
    double pct = bytes_total > 0 ? 100.0 * static_cast<double>(bytes_done_.load()) /
                                       static_cast<double>(bytes_total)
                                 : 100.0 * done / expected;
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), " %.0f%%",
                       pct > 100.0 ? 100.0 : pct);
  }
  n +=
      std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), " %s", format_time(done).c_str());
  // Speed is audio time over elapsed time, 30 s in 2 s giving 15.0x; left out while the divisor is
  // near zero.
  if (wall > 0.05)
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), " %.1fx realtime", done / wall);
  std::fputs(platform::clear_line(), stderr);
  std::fputs(buf, stderr);
  std::fflush(stderr);
  shown_ = true;
}

}  // namespace ac3enc
