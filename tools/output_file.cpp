// SPDX-License-Identifier: BSD-2-Clause
#include "output_file.h"

#include "signals.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace ac3enc {

namespace {

constexpr size_t kBufferBytes = 1 << 16;

std::string errno_text(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

mode_t creation_mode() {
  static const mode_t mode = [] {
    mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file `path` names once every symbolic link on it is followed, the
// last one also when its target does not exist yet.
std::string follow_links(std::string path) {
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

// Renames temp to target unless target exists; where the file system cannot
// say so atomically, checks first.
int rename_no_clobber(const std::string &temp, const std::string &target) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  struct stat st;
  if (lstat(target.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(temp.c_str(), target.c_str());
}

}  // namespace

Output::Output(const std::string &path, bool no_clobber) : path_(path), no_clobber_(no_clobber) {
  buf_.reserve(kBufferBytes);
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a FIFO (/dev/null, a named pipe) is written as it is:
    // renaming a file over it would replace it.
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw OutputError(errno_text("cannot open"));
    direct_ = true;
    return;
  }
  // Through a symbolic link, the file it points to is replaced, not the link.
  path_ = follow_links(path);
  mode_ = creation_mode();
  if (stat(path_.c_str(), &st) == 0) {
    if (no_clobber) throw OutputError("exists, and -n (--no-clobber) keeps it");
    if (access(path_.c_str(), W_OK) != 0 && errno == EACCES)
      throw OutputError("is read-only, so it is not replaced; make it writable or remove it first");
    mode_ = st.st_mode & 0777;
  }
  const size_t slash = path_.rfind('/');
  temp_ = directory_of(path_) + "." + path_.substr(slash == std::string::npos ? 0 : slash + 1) +
          ".ac3enc-XXXXXX";
  fd_ = create_tracked_temp(temp_);  // 0600 whatever the umask, until commit()
  if (fd_ < 0) {
    temp_.clear();
    throw OutputError(errno_text("cannot create a file in its directory"));
  }
}

Output::~Output() {
  if (direct_ && fd_ >= 0) close(fd_);
  if (temp_.empty()) return;
  if (fd_ >= 0) close(fd_);
  if (!committed_) remove_tracked(temp_);
}

void Output::write(const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  buf_.insert(buf_.end(), p, p + size);
  written_ += size;
  if (buf_.size() >= kBufferBytes) flush();
}

void Output::flush() {
  size_t done = 0;
  while (done < buf_.size()) {
    ssize_t r = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw OutputError(errno_text("write error"));
    done += static_cast<size_t>(r);
  }
  buf_.clear();
}

void Output::read_at(uint64_t offset, void *data, size_t size) {
  flush();
  for (size_t done = 0; done < size;) {
    ssize_t r = pread(fd_, static_cast<uint8_t *>(data) + done, size - done,
                      static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw OutputError(errno_text("read error"));
    if (r == 0) throw OutputError("read error: the file is shorter than what was written");
    done += static_cast<size_t>(r);
  }
}

void Output::write_at(uint64_t offset, const void *data, size_t size) {
  flush();
  for (size_t done = 0; done < size;) {
    ssize_t r = pwrite(fd_, static_cast<const uint8_t *>(data) + done, size - done,
                       static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw OutputError(errno_text("write error"));
    done += static_cast<size_t>(r);
  }
}

void Output::commit() {
  flush();
  if (direct_ && close(std::exchange(fd_, -1)) != 0) throw OutputError(errno_text("write error"));
  if (temp_.empty()) return;
  if (fchmod(fd_, mode_) != 0) throw OutputError(errno_text("cannot set permissions"));
  if (fsync(fd_) != 0) throw OutputError(errno_text("write error"));
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw OutputError(errno_text("write error"));
  if (no_clobber_) {
    if (rename_tracked(temp_, path_, rename_no_clobber) != 0)
      throw OutputError(errno == EEXIST ? "appeared while encoding, and -n (--no-clobber) keeps it"
                                        : errno_text("cannot move the finished file into place"));
  } else if (rename_tracked(temp_, path_) != 0) {
    throw OutputError(errno_text("cannot move the finished file into place"));
  }
  committed_ = true;
}

}  // namespace ac3enc
