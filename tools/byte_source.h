// Sequential byte input for the PCM readers: a file descriptor (file, pipe or
// terminal) or a block of memory. Readers only ever move forward, so a pipe
// works as well as a file and nothing is held beyond the current block.
#ifndef AC3ENC_BYTE_SOURCE_H
#define AC3ENC_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace ac3enc {

// Anything wrong with the input: unreadable, malformed or unsupported. The
// message says what, without the file name (the caller adds it).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads n bytes unless the input ends first; returns how many it read.
  size_t read(void *buf, size_t n);
  // Skips n bytes unless the input ends first; returns how many it skipped.
  uint64_t skip(uint64_t n);
  // Bytes consumed so far.
  uint64_t position() const { return pos_; }
  // The whole input's size when it is known up front (a regular file).
  virtual std::optional<uint64_t> size() const { return std::nullopt; }

 protected:
  // One read of at most n bytes: 0 only at the end. Throws InputError.
  virtual size_t read_some(void *buf, size_t n) = 0;
  // Skips up to n bytes; the default reads and discards.
  virtual uint64_t skip_some(uint64_t n);

 private:
  uint64_t pos_ = 0;
};

// Reads a file descriptor it does not own. Regular files skip by seeking.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd);
  std::optional<uint64_t> size() const override { return size_; }

 protected:
  size_t read_some(void *buf, size_t n) override;
  uint64_t skip_some(uint64_t n) override;

 private:
  int fd_;
  bool seekable_ = false;
  std::optional<uint64_t> size_;
};

// Reads a buffer it does not own.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void *data, size_t size);
  std::optional<uint64_t> size() const override { return size_; }

 protected:
  size_t read_some(void *buf, size_t n) override;
  uint64_t skip_some(uint64_t n) override;

 private:
  const unsigned char *data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace ac3enc

#endif
