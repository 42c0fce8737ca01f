// SPDX-License-Identifier: BSD-2-Clause
// Sequential byte input for the PCM readers: a file descriptor (file, pipe or
// terminal) or a block of memory. Readers move forward, so a pipe works as
// well as a file and nothing is held beyond the current block; the next
// bytes can be looked at before they are read (to recognise the format), and
// a source that can seek (a regular file, memory) also moves to any position.
#ifndef AC3ENC_BYTE_SOURCE_H
#define AC3ENC_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ac3enc {

// Anything wrong with the input: unreadable, malformed or unsupported. The
// message says what, without the file name (the caller adds it).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Up to the first four bytes of a tag or magic number as quoted text, with
// anything unprintable as an escape: 'RIFF', 'ID3\x04'.
std::string quote_tag(const unsigned char *tag, size_t size = 4);

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads n bytes unless the input ends first; returns how many it read.
  size_t read(void *buf, size_t n);
  // Skips n bytes unless the input ends first; returns how many it skipped.
  uint64_t skip(uint64_t n);
  // Copies up to n of the next bytes to buf without consuming them; fewer
  // only where the input ends. Returns how many.
  size_t peek(void *buf, size_t n);
  // Bytes consumed so far.
  uint64_t position() const { return pos_; }
  // The whole input's size when it is known up front (a regular file).
  virtual std::optional<uint64_t> size() const { return std::nullopt; }
  // Whether seek() works: a regular file or memory, not a pipe.
  virtual bool seekable() const { return false; }
  // The file descriptor read from, or -1 (memory).
  virtual int descriptor() const { return -1; }
  // Bytes peek() has taken from the input that read() has not yet given.
  size_t buffered() const { return ahead_.size() - ahead_at_; }
  // Moves to byte `pos` of the input (at most size()). Throws InputError
  // when the source cannot seek.
  void seek(uint64_t pos);

 protected:
  // One read of at most n bytes: 0 only at the end. Throws InputError.
  virtual size_t read_some(void *buf, size_t n) = 0;
  // Skips up to n bytes; the default reads and discards.
  virtual uint64_t skip_some(uint64_t n);
  // Moves to byte pos; only sources that are seekable() override it.
  virtual void seek_to(uint64_t pos);

 private:
  uint64_t pos_ = 0;
  std::vector<unsigned char> ahead_;  // peeked, not yet consumed
  size_t ahead_at_ = 0;
};

// Reads a file descriptor it does not own. Regular files skip by seeking.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd);
  std::optional<uint64_t> size() const override { return size_; }
  bool seekable() const override { return seekable_; }
  int descriptor() const override { return fd_; }

 protected:
  size_t read_some(void *buf, size_t n) override;
  uint64_t skip_some(uint64_t n) override;
  void seek_to(uint64_t pos) override;

 private:
  int fd_;
  bool seekable_ = false;
  int64_t origin_ = 0;  // where the input starts in the file
  uint64_t at_ = 0;     // bytes read or skipped through the descriptor
  std::optional<uint64_t> size_;
};

// Reads a buffer it does not own.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void *data, size_t size);
  std::optional<uint64_t> size() const override { return size_; }
  bool seekable() const override { return true; }

 protected:
  size_t read_some(void *buf, size_t n) override;
  uint64_t skip_some(uint64_t n) override;
  void seek_to(uint64_t pos) override;

 private:
  const unsigned char *data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace ac3enc

#endif
