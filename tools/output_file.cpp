// SPDX-License-Identifier: BSD-2-Clause
#include "output_file.h"

#include "platform.h"
#include "signals.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace ac3enc {

namespace {

// Collects output in memory and passes it to one descriptor, which the constructor picks: standard
// output, a device or FIFO opened in place, or a new temporary file. Blocks gather in buf_ until
// 64 KiB are held, and flush() then empties it. read_at() and write_at() flush first, so they see
// a file that holds everything written so far. Only commit() gives a temporary file its final
// name; the destructor discards one that was not committed, along with any bytes still buffered.
constexpr size_t kBufferBytes = 1 << 16;

std::string errno_text(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

// ".NAME.ac3enc-XXXXXX" beside the output, NAME cut short where the whole
// would be longer than the directory takes, at the start of a UTF-8
// character.
std::string temp_template(const std::string &path) {
  const size_t start = platform::file_name_start(path);
  const std::string dir = path.substr(0, start);
  std::string name = path.substr(start);
  const std::string dot = ".", tail = ".ac3enc-XXXXXX";
  const size_t limit = platform::name_limit(dir);
  if (dot.size() + name.size() + tail.size() > limit) {
    // With a limit of 255, the dot takes 1 byte and the tail 14, which leaves 240 for the name.
    // The name is longer than keep here, so name[keep], the first byte dropped, exists. While that
    // byte is a UTF-8 continuation byte the cut would split a character, so it moves back.
    size_t keep = limit > dot.size() + tail.size() ? limit - dot.size() - tail.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return dir + dot + name + tail;
}

}  // namespace

Output::Output(const std::string &path, bool no_clobber) : path_(path), no_clobber_(no_clobber) {
  buf_.reserve(kBufferBytes);
  // Neither direct_ nor temp_ is set for standard output, so commit() only flushes it and the
  // destructor leaves it open.
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  platform::FileInfo info = platform::file_info(path);
  if (info.kind != platform::FileInfo::kMissing && info.kind != platform::FileInfo::kRegular) {
    // A device or a FIFO (/dev/null, a named pipe) is written as it is:
    // renaming a file over it would replace it.
    fd_ = platform::open_for_writing(path);
    if (fd_ < 0) throw OutputError(errno_text("cannot open"));
    direct_ = true;
    return;
  }
  // Through a symbolic link, the file it points to is replaced, not the link.
  path_ = platform::follow_links(path);
  mode_ = platform::new_file_mode();
  info = platform::file_info(path_);
  if (info.kind != platform::FileInfo::kMissing) {
    if (no_clobber) throw OutputError("exists, and -n (--no-clobber) keeps it");
    if (platform::is_read_only(path_))
      throw OutputError("is read-only, so it is not replaced; make it writable or remove it first");
    mode_ = info.mode;
  }
  temp_ = temp_template(path_);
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
  // A large block is appended whole before this test, so the buffer can grow past kBufferBytes.
  if (buf_.size() >= kBufferBytes) flush();
}

void Output::flush() {
  size_t done = 0;
  while (done < buf_.size()) {
    // The system may take only part of the data, so the loop goes on from the first byte not yet
    // taken.
    ssize_t r = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EPIPE) throw ClosedPipe();
    if (r < 0) throw OutputError(errno_text("write error"));
    done += static_cast<size_t>(r);
  }
  buf_.clear();
}

void Output::read_at(uint64_t offset, void *data, size_t size) {
  flush();
  for (size_t done = 0; done < size;) {
    const long long r =
        platform::read_at(fd_, static_cast<uint8_t *>(data) + done, size - done, offset + done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw OutputError(errno_text("read error"));
    // End of file must throw, since a count of 0 would keep this loop running forever.
    if (r == 0) throw OutputError("read error: the file is shorter than what was written");
    done += static_cast<size_t>(r);
  }
}

void Output::write_at(uint64_t offset, const void *data, size_t size) {
  flush();
  for (size_t done = 0; done < size;) {
    const long long r = platform::write_at(fd_, static_cast<const uint8_t *>(data) + done,
                                           size - done, offset + done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw OutputError(errno_text("write error"));
    done += static_cast<size_t>(r);
  }
}

void Output::commit() {
  flush();
  // fd_ becomes -1 before the result is checked, so the destructor cannot close the descriptor a
  // second time.
  if (direct_ && close(std::exchange(fd_, -1)) != 0) throw OutputError(errno_text("write error"));
  if (temp_.empty()) return;
  if (platform::set_file_mode(fd_, mode_) != 0)
    throw OutputError(errno_text("cannot set permissions"));
  // Mode and data are settled before the rename, so the final name never shows a file with
  // temporary permissions or unsynced contents.
  if (platform::sync_file(fd_) != 0) throw OutputError(errno_text("write error"));
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw OutputError(errno_text("write error"));
  if (no_clobber_) {
    if (rename_tracked(temp_, path_, platform::rename_no_clobber) != 0)
      throw OutputError(errno == EEXIST ? "appeared while encoding, and -n (--no-clobber) keeps it"
                                        : errno_text("cannot move the finished file into place"));
  } else if (rename_tracked(temp_, path_) != 0) {
    throw OutputError(errno_text("cannot move the finished file into place"));
  }
  committed_ = true;
}

}  // namespace ac3enc
