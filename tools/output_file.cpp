#include "output_file.h"

#include "signals.h"

#include <cerrno>
#include <cstdlib>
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

}  // namespace

Output::Output(const std::string &path) : path_(path) {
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
  if (char *real = realpath(path.c_str(), nullptr)) {
    path_ = real;
    std::free(real);
  }
  const size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  temp_ = dir + "." + base + ".ac3enc-XXXXXX";
  creation_mode();  // reads the umask once; mkstemp creates 0600 whatever it is
  fd_ = create_tracked_temp(temp_);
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
  if (fchmod(fd_, creation_mode()) != 0) throw OutputError(errno_text("cannot set permissions"));
  if (fsync(fd_) != 0) throw OutputError(errno_text("write error"));
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw OutputError(errno_text("write error"));
  if (rename_tracked(temp_, path_) != 0)
    throw OutputError(errno_text("cannot move the finished file into place"));
  committed_ = true;
}

}  // namespace ac3enc
