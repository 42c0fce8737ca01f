// SPDX-License-Identifier: BSD-2-Clause
#include "signals.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace ac3enc {

namespace {

std::mutex g_lock;
std::vector<std::string> g_temps;  // guarded by g_lock

// The stop signals this process reacts to: those not ignored at its start.
// (A blocked signal is kept pending even while ignored, so sigwait would
// see one that the parent meant to be ignored.)
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  return set;
}

[[noreturn]] void wait_and_clean(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  // Keep the lock: no file is renamed into place or created after this.
  g_lock.lock();
  for (const std::string &t : g_temps) unlink(t.c_str());
  // Die by the same signal, so the parent sees how the run ended.
  std::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

void install_signal_cleanup() {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t set = stop_signals();
  if (sigismember(&set, SIGINT) == 0 && sigismember(&set, SIGTERM) == 0 &&
      sigismember(&set, SIGHUP) == 0)
    return;
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(wait_and_clean, set).detach();
}

int create_tracked_temp(std::string &path_template) {
  std::lock_guard<std::mutex> hold(g_lock);
  int fd = mkstemp(path_template.data());
  if (fd >= 0) g_temps.push_back(path_template);
  return fd;
}

int rename_tracked(const std::string &temp, const std::string &target, RenameFunction rename) {
  std::lock_guard<std::mutex> hold(g_lock);
  if ((rename ? rename(temp, target) : std::rename(temp.c_str(), target.c_str())) != 0) return -1;
  auto it = std::find(g_temps.begin(), g_temps.end(), temp);
  if (it != g_temps.end()) g_temps.erase(it);
  return 0;
}

void remove_tracked(const std::string &temp) {
  std::lock_guard<std::mutex> hold(g_lock);
  unlink(temp.c_str());
  auto it = std::find(g_temps.begin(), g_temps.end(), temp);
  if (it != g_temps.end()) g_temps.erase(it);
}

}  // namespace ac3enc
