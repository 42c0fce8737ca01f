// SPDX-License-Identifier: BSD-2-Clause
#include "byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace ac3enc {

// The quote and the backslash are escaped as well, so the quoted text cannot be mistaken for
// something else. A size below 4 shortens the result.
std::string quote_tag(const unsigned char *tag, size_t size) {
  std::string s = "'";
  for (size_t i = 0; i < 4 && i < size; ++i) {
    if (tag[i] >= 0x20 && tag[i] < 0x7F && tag[i] != '\'' && tag[i] != '\\') {
      s += static_cast<char>(tag[i]);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", tag[i]);
      s += esc;
    }
  }
  return s + "'";
}

// Hands out the peeked bytes first, since the underlying source is already past them, then calls
// read_some until n bytes are there. One call may return fewer, as a pipe does; only 0 means the
// end.
size_t ByteSource::read(void *buf, size_t n) {
  auto *p = static_cast<unsigned char *>(buf);
  size_t got = std::min(n, ahead_.size() - ahead_at_);
  if (got) std::memcpy(p, ahead_.data() + ahead_at_, got);
  ahead_at_ += got;
  pos_ += got;
  while (got < n) {
    size_t r = read_some(p + got, n - got);
    if (r == 0) break;
    got += r;
    pos_ += r;
  }
  return got;
}

// Peeked bytes count as skipped first: with 10 of them waiting, skip(100) drops those and asks
// skip_some for 90.
uint64_t ByteSource::skip(uint64_t n) {
  uint64_t done = std::min<uint64_t>(n, ahead_.size() - ahead_at_);
  ahead_at_ += static_cast<size_t>(done);
  pos_ += done;
  while (done < n) {
    uint64_t r = skip_some(n - done);
    if (r == 0) break;
    done += r;
    pos_ += r;
  }
  return done;
}

size_t ByteSource::peek(void *buf, size_t n) {
  // Drops the consumed bytes, so that the next byte of the input is at index 0.
  if (ahead_at_ > 0) {
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_at_));
    ahead_at_ = 0;
  }
  while (ahead_.size() < n) {
    const size_t have = ahead_.size();
    ahead_.resize(n);
    size_t r = read_some(ahead_.data() + have, n - have);
    // Cuts the buffer back to the bytes that really arrived. pos_ stays as it is, because peeked
    // bytes are not consumed.
    ahead_.resize(have + r);
    if (r == 0) break;
  }
  // An earlier, longer peek may have left more than n bytes.
  const size_t k = std::min(n, ahead_.size());
  if (k) std::memcpy(buf, ahead_.data(), k);
  return k;
}

void ByteSource::seek(uint64_t pos) {
  if (std::optional<uint64_t> total = size()) pos = std::min(pos, *total);
  // Done before the state changes: if it throws, the peeked bytes and the position are still
  // valid.
  seek_to(pos);
  ahead_.clear();
  ahead_at_ = 0;
  pos_ = pos;
}

uint64_t ByteSource::skip_some(uint64_t n) {
  // One call discards at most this much and skip() repeats it: 40000 bytes go as 16384, 16384 and
  // 7232.
  unsigned char scratch[16384];
  return read_some(scratch, static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch)));
}

void ByteSource::seek_to(uint64_t) { throw InputError("the input cannot seek"); }

FdSource::FdSource(int fd) : fd_(fd) {
  struct stat st;
  // The input starts at the descriptor's current offset, not at the start of the file: at offset
  // 200 of a 1000-byte file, size_ is 800 and position 0 is file offset 200. If a check fails, the
  // source stays unseekable with no known size.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (here >= 0 && here <= st.st_size) {
      seekable_ = true;
      origin_ = here;
      size_ = static_cast<uint64_t>(st.st_size - here);
    }
  }
}

size_t FdSource::read_some(void *buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    if (r >= 0) {
      at_ += static_cast<uint64_t>(r);
      return static_cast<size_t>(r);
    }
    // A read interrupted by a signal is simply repeated.
    if (errno != EINTR) throw InputError(std::string("read error: ") + std::strerror(errno));
  }
}

// size_ is set whenever seekable_ is. The inner min keeps the subtraction from wrapping when a
// file has grown and at_ is already past the size first seen.
uint64_t FdSource::skip_some(uint64_t n) {
  if (!seekable_) return ByteSource::skip_some(n);
  // Never seek past the end, so a short skip is reported like a short read.
  uint64_t step = std::min(n, *size_ - std::min(*size_, at_));
  if (step == 0) return 0;
  if (lseek(fd_, static_cast<off_t>(step), SEEK_CUR) < 0)
    throw InputError(std::string("seek error: ") + std::strerror(errno));
  at_ += step;
  return step;
}

void FdSource::seek_to(uint64_t pos) {
  // The base version throws, so nothing below runs for a pipe.
  if (!seekable_) ByteSource::seek_to(pos);
  if (lseek(fd_, origin_ + static_cast<off_t>(pos), SEEK_SET) < 0)
    throw InputError(std::string("seek error: ") + std::strerror(errno));
  at_ = pos;
}

MemorySource::MemorySource(const void *data, size_t size)
    : data_(static_cast<const unsigned char *>(data)), size_(size) {}

size_t MemorySource::read_some(void *buf, size_t n) {
  // at_ never exceeds size_, so this cannot wrap, and at the end it gives 0.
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

// seek() has already limited pos to size_, so the cast loses nothing.
void MemorySource::seek_to(uint64_t pos) { at_ = static_cast<size_t>(pos); }

}  // namespace ac3enc
