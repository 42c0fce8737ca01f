// SPDX-License-Identifier: BSD-2-Clause
#include "signals.h"

#include "platform.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace ac3enc {

namespace {

// Keeps a list of unfinished output files so that a stop can delete them. Creating, renaming and
// removing each change the disk and the list under one lock, so the clean-up cannot run between
// the two steps.
std::mutex g_lock;
std::vector<std::string> g_temps;  // guarded by g_lock

void remove_all_temps() {
  // Keep the lock: no file is renamed into place or created after this.
  g_lock.lock();
  for (const std::string &t : g_temps) platform::remove_file(t);
}

}  // namespace

void install_signal_cleanup() { platform::on_stop(remove_all_temps); }

int create_tracked_temp(std::string &path_template) {
  std::lock_guard<std::mutex> hold(g_lock);
  int fd = platform::create_temp_file(path_template);
  // The template now holds the real name, which is the one to delete later.
  if (fd >= 0) g_temps.push_back(path_template);
  return fd;
}

int rename_tracked(const std::string &temp, const std::string &target, RenameFunction rename) {
  std::lock_guard<std::mutex> hold(g_lock);
  // A failed rename returns before the erase, so the clean-up still covers the file.
  if ((rename ? rename : platform::replace_file)(temp, target) != 0) return -1;
  auto it = std::find(g_temps.begin(), g_temps.end(), temp);
  if (it != g_temps.end()) g_temps.erase(it);
  return 0;
}

void remove_tracked(const std::string &temp) {
  std::lock_guard<std::mutex> hold(g_lock);
  platform::remove_file(temp);
  auto it = std::find(g_temps.begin(), g_temps.end(), temp);
  if (it != g_temps.end()) g_temps.erase(it);
}

}  // namespace ac3enc
