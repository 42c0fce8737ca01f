// SPDX-License-Identifier: BSD-2-Clause
// The platform layer for Linux and other POSIX systems.
#include "output_file.h"
#include "platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv) { return ac3enc::tool_main(argc, argv); }

namespace ac3enc::platform {

namespace {

FileInfo info_of(const struct stat &st) {
  FileInfo f;
  f.kind = S_ISREG(st.st_mode)   ? FileInfo::kRegular
           : S_ISDIR(st.st_mode) ? FileInfo::kDirectory
                                 : FileInfo::kOther;
  if (f.kind == FileInfo::kRegular) f.size = static_cast<uint64_t>(st.st_size);
  f.mode = st.st_mode & 0777;
  f.volume = static_cast<uint64_t>(st.st_dev);
  f.file = static_cast<uint64_t>(st.st_ino);
  return f;
}

std::string directory_of(const std::string &path) { return path.substr(0, file_name_start(path)); }

std::string errno_text(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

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

[[noreturn]] void wait_and_clean(sigset_t set, void (*clean)()) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  clean();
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

FileInfo file_info(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? info_of(st) : FileInfo{};
}

FileInfo descriptor_info(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? info_of(st) : FileInfo{};
}

size_t file_name_start(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

bool is_separator(char c) { return c == '/'; }

int open_for_reading(const std::string &path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int open_for_writing(const std::string &path) { return open(path.c_str(), O_WRONLY | O_CLOEXEC); }

bool make_directory(const std::string &path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  return file_info(path).kind == FileInfo::kDirectory || (errno = EEXIST, false);
}

bool is_terminal(int fd) { return isatty(fd) == 1; }

void write_error_text(const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

const char *clear_line() { return "\r\033[K"; }

// Through a symbolic link, also one whose target does not exist yet, the
// target is the file.
std::string follow_links(const std::string &start) {
  std::string path = start;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n < 0) throw OutputError(errno_text("cannot read the symbolic link"));
    if (static_cast<size_t>(n) == sizeof target)
      throw OutputError("the symbolic link's target is too long");
    const std::string to(target, static_cast<size_t>(n));
    path = to[0] == '/' ? to : directory_of(path) + to;
  }
  errno = ELOOP;
  throw OutputError(errno_text("cannot follow the symbolic link"));
}

bool is_read_only(const std::string &path) {
  return access(path.c_str(), W_OK) != 0 && errno == EACCES;
}

unsigned new_file_mode() {
  static const mode_t mode = [] {
    mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

size_t name_limit(const std::string &directory) {
  const long limit = pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

int create_temp_file(std::string &path_template) { return mkstemp(path_template.data()); }

int set_file_mode(int fd, unsigned mode) { return fchmod(fd, static_cast<mode_t>(mode)); }

int sync_file(int fd) { return fsync(fd); }

long long read_at(int fd, void *data, size_t size, uint64_t offset) {
  return pread(fd, data, size, static_cast<off_t>(offset));
}

long long write_at(int fd, const void *data, size_t size, uint64_t offset) {
  return pwrite(fd, data, size, static_cast<off_t>(offset));
}

int replace_file(const std::string &from, const std::string &to) {
  return std::rename(from.c_str(), to.c_str());
}

// Where the file system cannot refuse to replace atomically, checks first.
int rename_no_clobber(const std::string &from, const std::string &to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from.c_str(), to.c_str());
}

void remove_file(const std::string &path) { unlink(path.c_str()); }

// Blocks the stop signals in the calling thread (and so in every thread it
// starts later) and waits for them in a thread of its own.
void on_stop(void (*clean)()) {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t set = stop_signals();
  if (sigismember(&set, SIGINT) == 0 && sigismember(&set, SIGTERM) == 0 &&
      sigismember(&set, SIGHUP) == 0)
    return;
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(wait_and_clean, set, clean).detach();
}

void end_after_closed_pipe() {
  std::fflush(stderr);
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

}  // namespace ac3enc::platform
