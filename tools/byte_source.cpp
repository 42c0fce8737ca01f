#include "byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace ac3enc {

size_t ByteSource::read(void *buf, size_t n) {
  auto *p = static_cast<unsigned char *>(buf);
  size_t got = 0;
  while (got < n) {
    size_t r = read_some(p + got, n - got);
    if (r == 0) break;
    got += r;
  }
  pos_ += got;
  return got;
}

uint64_t ByteSource::skip(uint64_t n) {
  uint64_t done = 0;
  while (done < n) {
    uint64_t r = skip_some(n - done);
    if (r == 0) break;
    done += r;
  }
  pos_ += done;
  return done;
}

uint64_t ByteSource::skip_some(uint64_t n) {
  unsigned char scratch[16384];
  return read_some(scratch, static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch)));
}

FdSource::FdSource(int fd) : fd_(fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (here >= 0 && here <= st.st_size) {
      seekable_ = true;
      size_ = static_cast<uint64_t>(st.st_size - here);
    }
  }
}

size_t FdSource::read_some(void *buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) throw InputError(std::string("read error: ") + std::strerror(errno));
  }
}

uint64_t FdSource::skip_some(uint64_t n) {
  if (!seekable_) return ByteSource::skip_some(n);
  // Never seek past the end, so a short skip is reported like a short read.
  uint64_t left = *size_ - position();
  uint64_t step = std::min(n, left);
  if (step == 0) return 0;
  if (lseek(fd_, static_cast<off_t>(step), SEEK_CUR) < 0)
    throw InputError(std::string("seek error: ") + std::strerror(errno));
  return step;
}

MemorySource::MemorySource(const void *data, size_t size)
    : data_(static_cast<const unsigned char *>(data)), size_(size) {}

size_t MemorySource::read_some(void *buf, size_t n) {
  size_t k = std::min(n, size_ - at_);
  if (k) std::memcpy(buf, data_ + at_, k);
  at_ += k;
  return k;
}

uint64_t MemorySource::skip_some(uint64_t n) {
  size_t k = static_cast<size_t>(std::min<uint64_t>(n, size_ - at_));
  at_ += k;
  return k;
}

}  // namespace ac3enc
