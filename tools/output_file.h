// SPDX-License-Identifier: BSD-2-Clause
// Output that appears whole or not at all.
//
// A file is written under a temporary name in OUTPUT's directory and renamed
// over OUTPUT only by commit(), so a failed or interrupted run leaves any
// earlier OUTPUT as it was and no partial file behind. The temporary file is
// known to the signal handling (signals.h), which removes it on SIGINT,
// SIGTERM or SIGHUP. "-" writes standard output directly, and so does an
// OUTPUT that is a device or a FIFO.
//
// Replacing an existing file keeps its permission bits; a new file gets
// 0666 less the umask. Through a symbolic link, also one whose target does
// not exist yet, the target is written and the link stays. An existing file
// that is read-only is refused, as cp refuses it, and so is any existing
// file with no_clobber.
#ifndef AC3ENC_OUTPUT_FILE_H
#define AC3ENC_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ac3enc {

// The message says what went wrong, without the file name.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reader of a pipe (or FIFO) closed it: nothing more can be written,
// and a pipeline expects the writer to end quietly.
class ClosedPipe : public OutputError {
 public:
  ClosedPipe() : OutputError("the reader closed the pipe") {}
};

class Output {
 public:
  // Throws OutputError.
  explicit Output(const std::string &path, bool no_clobber = false);
  ~Output();  // removes the temporary file unless committed
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  void write(const void *data, size_t size);
  // Hands what write() holds to the system: into a pipe or device, what
  // was written stays written also when the run then fails.
  void flush();
  // Flushes, and for a file moves it into place. Throws OutputError.
  void commit();
  uint64_t bytes_written() const { return written_; }

  // Whether what was written can be read back and rewritten before
  // commit(): true for a file, false for standard output, devices, FIFOs.
  bool rewritable() const { return !temp_.empty(); }
  // Reads or overwrites bytes already written (rewritable() only). Throw
  // OutputError.
  void read_at(uint64_t offset, void *data, size_t size);
  void write_at(uint64_t offset, const void *data, size_t size);

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  bool direct_ = false;  // a device or FIFO, written in place
  bool committed_ = false;
  bool no_clobber_ = false;
  unsigned mode_ = 0;  // the permissions the finished file gets
  std::vector<uint8_t> buf_;
  uint64_t written_ = 0;
};

}  // namespace ac3enc

#endif
