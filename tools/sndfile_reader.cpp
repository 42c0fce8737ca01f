// SPDX-License-Identifier: BSD-2-Clause
#include "sndfile_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ac3enc {

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

// libsndfile's view of a source that can seek: a file or memory.
class VirtualFile {
 public:
  explicit VirtualFile(ByteSource &src) : src_(&src) {}

  // Takes the optional size unchecked, so this class needs a source that knows its size; the
  // reader builds it for seekable sources only.
  static sf_count_t length(void *self) {
    return static_cast<sf_count_t>(*static_cast<VirtualFile *>(self)->src_->size());
  }
  static sf_count_t tell(void *self) {
    return static_cast<sf_count_t>(static_cast<VirtualFile *>(self)->src_->position());
  }
  // Gives the new absolute position, or -1 on failure. For 100 bytes of input, offset -10 with
  // SEEK_END has base 100 and ends up at 90.
  static sf_count_t seek(sf_count_t offset, int whence, void *self) {
    auto *f = static_cast<VirtualFile *>(self);
    const sf_count_t base = whence == SEEK_CUR ? tell(self) : whence == SEEK_END ? length(self) : 0;
    // The sum replaces offset. A sum that overflows or lies before the start is refused here, as
    // the cast to unsigned below would turn a negative one into a huge position.
    if (__builtin_add_overflow(offset, base, &offset) || offset < 0) return -1;
    try {
      f->src_->seek(static_cast<uint64_t>(offset));
    } catch (const InputError &e) {
      // The caller is C code, which an exception must not unwind through, so the text is kept for
      // error() and the failure becomes a return value.
      f->error_ = e.what();
      return -1;
    }
    return tell(self);
  }
  static sf_count_t read(void *ptr, sf_count_t count, void *self) {
    auto *f = static_cast<VirtualFile *>(self);
    try {
      return static_cast<sf_count_t>(f->src_->read(ptr, static_cast<size_t>(count)));
    } catch (const InputError &e) {
      f->error_ = e.what();
      // To libsndfile this looks like the end of the file; only the stored text tells the two
      // apart.
      return 0;
    }
  }

  // The write callback stays null, which suits a handle opened with SFM_READ.
  SF_VIRTUAL_IO io() const {
    SF_VIRTUAL_IO io{};
    io.get_filelen = &length;
    io.seek = &seek;
    io.read = &read;
    io.tell = &tell;
    return io;
  }
  const std::string &error() const { return error_; }

 private:
  ByteSource *src_;
  std::string error_;
};

// A source that cannot seek (a pipe), handed to libsndfile as the stream it
// is: a thread copies the bytes already looked at and then the rest of the
// input into a socket, whose other end libsndfile reads. On a stream
// libsndfile parses the header only up to the audio and then reads on.
class StreamFeed {
 public:
  explicit StreamFeed(ByteSource &src) : src_(&src) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock_) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
      // The text is taken before close_all(), whose close() calls may change errno.
      const std::string why = std::strerror(errno);
      close_all();
      throw InputError("cannot set up the input stream: " + why);
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      // A destructor does not run for an object whose constructor throws, so the descriptors have
      // to be closed here if the thread cannot start.
      close_all();
      throw;
    }
  }
  ~StreamFeed() {
    // libsndfile's end goes first, so that a send() waiting on it fails;
    // the wake-up ends a wait for input.
    ::close(sock_[0]);
    // Marked closed so that close_all() does not close the number again; by then it may belong to
    // another descriptor of the process.
    sock_[0] = -1;
    const char stop = 1;
    [[maybe_unused]] ssize_t w = ::write(wake_[1], &stop, 1);
    // The thread uses the remaining descriptors until it returns, so they may be closed only after
    // the join.
    thread_.join();
    close_all();
  }
  StreamFeed(const StreamFeed &) = delete;
  StreamFeed &operator=(const StreamFeed &) = delete;

  int fd() const { return sock_[0]; }
  // A read error of the input, once the stream has ended.
  std::string error() const {
    // The feeding thread may be storing the text at this moment, hence the lock and the return by
    // value.
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
  }

 private:
  // Closes what is open and resets it to -1, so it works after a partly failed setup and after one
  // end has been closed already.
  void close_all() {
    for (int *fd : {&sock_[0], &sock_[1], &wake_[0], &wake_[1]})
      if (*fd >= 0) ::close(*fd), *fd = -1;
  }

  bool send_all(const unsigned char *p, size_t n) {
    while (n > 0) {
      // A stream socket may accept only part of the block, so the loop moves on by what was sent.
      // MSG_NOSIGNAL turns a closed far end into an error return; without it SIGPIPE would by
      // default end the process.
      const ssize_t sent = ::send(sock_[1], p, n, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;  // libsndfile has stopped reading
      p += sent;
      n -= static_cast<size_t>(sent);
    }
    return true;
  }

  // The next block of input: 0 at its end or when told to stop.
  size_t next(unsigned char *buf, size_t n) {
    // Bytes the source has already taken from the descriptor must go out first, since the direct
    // read() below would pass them over. The request is limited to what is held.
    if (src_->buffered() > 0) return src_->read(buf, std::min(n, src_->buffered()));
    const int in = src_->descriptor();
    // Without a descriptor there is nothing to poll, so the wake-up pipe cannot interrupt this
    // read.
    if (in < 0) return src_->read(buf, n);
    for (;;) {
      // Waits without a timeout for either input or the wake-up byte, so the destructor can end
      // the wait even if the input never delivers anything more.
      pollfd fds[2] = {{in, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        throw InputError(std::string("read error: ") + std::strerror(errno));
      }
      // Tested before the input, so a stop request wins when both are ready. The 0 ends the loop
      // in run() just as the end of input does.
      if (fds[1].revents) return 0;
      const ssize_t got = ::read(in, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      // EINTR and EAGAIN (a non-blocking descriptor with nothing to give after all) lead back to
      // poll().
      if (errno != EINTR && errno != EAGAIN)
        throw InputError(std::string("read error: ") + std::strerror(errno));
    }
  }

  // Body of the thread: copies blocks until the input ends, a stop is requested or the far end is
  // closed.
  void run() {
    unsigned char buf[65536];
    try {
      for (size_t n; (n = next(buf, sizeof buf)) > 0;)
        if (!send_all(buf, n)) break;
    } catch (const InputError &e) {
      // The text is stored before the shutdown below lets libsndfile see the end of the stream, so
      // whoever meets that end can already find the reason.
      std::lock_guard<std::mutex> hold(lock_);
      error_ = e.what();
    }
    ::shutdown(sock_[1], SHUT_WR);
  }

  ByteSource *src_;
  // [0] is the end libsndfile reads, [1] the end the thread writes. -1 means not open.
  int sock_[2] = {-1, -1};
  // [0] is polled by the thread, [1] is written once by the destructor.
  int wake_[2] = {-1, -1};
  // Started in the constructor's body, when lock_ and error_ below already exist.
  std::thread thread_;
  // Guards error_; mutable so that the const error() can take it.
  mutable std::mutex lock_;
  std::string error_;
};

// libsndfile's speaker positions as WAV speaker bits (0: none).
uint32_t speaker_bit(int position) {
  // Mono counts as centre, and libsndfile's plain left, right and centre share the bits of their
  // front counterparts. Rear and side pairs stay distinct: 0x10 and 0x20 against 0x200 and 0x400.
  switch (position) {
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
      return 0x4;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
      return 0x1;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
      return 0x2;
    case SF_CHANNEL_MAP_LFE:
      return 0x8;
    case SF_CHANNEL_MAP_REAR_LEFT:
      return 0x10;
    case SF_CHANNEL_MAP_REAR_RIGHT:
      return 0x20;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
      return 0x40;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
      return 0x80;
    case SF_CHANNEL_MAP_REAR_CENTER:
      return 0x100;
    case SF_CHANNEL_MAP_SIDE_LEFT:
      return 0x200;
    case SF_CHANNEL_MAP_SIDE_RIGHT:
      return 0x400;
    case SF_CHANNEL_MAP_TOP_CENTER:
      return 0x800;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
      return 0x1000;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
      return 0x2000;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
      return 0x4000;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
      return 0x8000;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER:
      return 0x10000;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
      return 0x20000;
    default:
      // Callers must treat 0 as "no such speaker"; the reader's constructor refuses the file.
      return 0;
  }
}

// The sample frames the COMM chunk of an AIFF or AIFF-C file promises,
// when it lies within the first bytes of the input. libsndfile takes the
// length from the audio that is there, so a file cut short would pass
// without this.
std::optional<uint64_t> aiff_promised_frames(ByteSource &src) {
  unsigned char head[4096];
  const size_t got = src.peek(head, sizeof head);
  auto be32 = [&](size_t at) {
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 |
           head[at + 3];
  };
  for (size_t at = 12; at + 14 <= got;) {
    const uint32_t size = be32(at + 4);
    if (std::memcmp(head + at, "COMM", 4) == 0) return be32(at + 10);
    if (size > got) break;  // past what was peeked (and no wrap-around)
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

class SndfileReader final : public SampleReader {
 public:
  SndfileReader(ByteSource &src, const std::string &container);
  SndfileReader(const SndfileReader &) = delete;
  SndfileReader &operator=(const SndfileReader &) = delete;

  std::string encoding() const override { return encoding_; }
  std::optional<uint64_t> expected_frames() const override { return expected_; }
  size_t read(unsigned char *out, size_t max_frames) override;
  std::string shortfall() const override;

 private:
  struct Close {
    void operator()(SNDFILE *f) const { sf_close(f); }
  };

  std::string error() const;

  std::optional<VirtualFile> file_;
  SF_VIRTUAL_IO io_{};
  std::optional<StreamFeed> feed_;
  std::unique_ptr<SNDFILE, Close> sf_;  // closed before the feed stops
  std::string encoding_;
  std::optional<uint64_t> expected_;
  std::optional<uint64_t> promised_;  // by an AIFF header
  bool sized_;                        // whether the input's size is known (a file)
  std::vector<int> ints_;
  std::vector<double> doubles_;
  uint64_t read_ = 0;
  bool ended_ = false;
};

// Words the common encodings here, and leaves the others, such as ADPCM, to libsndfile's own
// names.
std::string describe_subtype(SNDFILE *sf, int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return "8-bit integer";
    case SF_FORMAT_PCM_16:
      return "16-bit integer";
    case SF_FORMAT_PCM_24:
      return "24-bit integer";
    case SF_FORMAT_PCM_32:
      return "32-bit integer";
    case SF_FORMAT_FLOAT:
      return "32-bit float";
    case SF_FORMAT_DOUBLE:
      return "64-bit float";
    default:
      break;
  }
  SF_FORMAT_INFO info{};
  // The command looks up the format stored in info and fills in its name. Only the subtype bits
  // are passed, so the name is that of the encoding and not of the container.
  info.format = format & SF_FORMAT_SUBMASK;
  if (sf_command(sf, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
  return "encoded";
}

std::string SndfileReader::error() const {
  if (file_) return file_->error();
  if (feed_) return feed_->error();
  return {};
}

SndfileReader::SndfileReader(ByteSource &src, const std::string &container)
    : sized_(src.size().has_value()) {
  container_ = container;
  if (container == "AIFF" || container == "AIFF-C") promised_ = aiff_promised_frames(src);
  SF_INFO info{};
  if (src.seekable()) {
    file_.emplace(src);
    io_ = file_->io();
    sf_.reset(sf_open_virtual(&io_, SFM_READ, &info, &*file_));
  } else {
    feed_.emplace(src);
    sf_.reset(sf_open_fd(feed_->fd(), SFM_READ, &info, SF_FALSE));
  }
  if (!sf_) {
    const std::string why = error().empty() ? sf_strerror(nullptr) : error();
    throw InputError("cannot read the " + container + " file: " + why);
  }
  if (info.channels <= 0) throw InputError("the " + container + " file gives 0 channels");
  if (info.samplerate <= 0) throw InputError("the " + container + " file gives no sample rate");
  format_.sample_rate = static_cast<uint32_t>(info.samplerate);
  format_.channels = static_cast<unsigned>(info.channels);
  const int sub = info.format & SF_FORMAT_SUBMASK;
  const bool floating = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
  format_.type = floating ? SampleType::Float : SampleType::Int;
  format_.bits = floating ? 64 : 32;
  format_.block_align = format_.channels * format_.bits / 8;
  encoding_ = describe_subtype(sf_.get(), info.format);

  // Without the input's size libsndfile may take the audio to run to an
  // unknown end; a length that is not from the header is no length.
  const auto frames = static_cast<uint64_t>(info.frames);
  if (info.frames >= 0 && (sized_ || frames < (uint64_t{1} << 40))) expected_ = frames;

  std::vector<int> map(format_.channels);
  if (sf_command(sf_.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(),
                 static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
    for (int position : map) {
      const uint32_t bit = speaker_bit(position);
      if (bit == 0)
        throw InputError("the " + container +
                         " file's channel layout names a channel that is not a speaker "
                         "position (ambisonic or unknown)");
      format_.speakers.push_back(bit);
    }
  }
}

// Needs room in out for max_frames * block_align bytes. Returns the frames written; fewer than
// asked for means the end, and later calls give 0.
size_t SndfileReader::read(unsigned char *out, size_t max_frames) {
  if (ended_ || max_frames == 0) return 0;
  const size_t count = max_frames * format_.channels;
  const auto want = static_cast<sf_count_t>(max_frames);
  size_t got;
  if (format_.type == SampleType::Float) {
    doubles_.resize(count);
    // A negative count is raised to 0 before the cast, which would otherwise make it an enormous
    // size.
    got = static_cast<size_t>(
        std::max<sf_count_t>(0, sf_readf_double(sf_.get(), doubles_.data(), want)));
    for (size_t i = 0; i < got * format_.channels; ++i) {
      uint64_t u;
      std::memcpy(&u, &doubles_[i], 8);
      // Shifting the bits out gives little-endian bytes on any host: 1.0, 0x3FF0000000000000,
      // becomes six zero bytes, then F0 3F.
      for (int b = 0; b < 8; ++b) *out++ = static_cast<unsigned char>(u >> (8 * b));
    }
  } else {
    ints_.resize(count);
    got = static_cast<size_t>(std::max<sf_count_t>(0, sf_readf_int(sf_.get(), ints_.data(), want)));
    for (size_t i = 0; i < got * format_.channels; ++i) {
      const auto u = static_cast<uint32_t>(ints_[i]);
      // libsndfile scales narrower integers up to the full 32 bits, so a 16-bit 0x1234 arrives as
      // 0x12340000 and goes out as 00 00 34 12.
      for (int b = 0; b < 4; ++b) *out++ = static_cast<unsigned char>(u >> (8 * b));
    }
  }
  if (got < max_frames) {
    ended_ = true;
    // A short count can be the plain end or a failure. The source is asked before libsndfile, to
    // which a failed read looked like the end. When either reports an error, the frames decoded by
    // this call are not counted.
    if (const std::string why = error(); !why.empty()) throw InputError(why);
    if (sf_error(sf_.get()) != SF_ERR_NO_ERROR) throw InputError(sf_strerror(sf_.get()));
  }
  read_ += got;
  return got;
}

std::string SndfileReader::shortfall() const {
  // As with WAV: only a file can be said to be cut short; a pipe that
  // ends early was written with a length that was never filled in.
  if (!ended_ || !sized_) return {};
  const uint64_t header = std::max(promised_.value_or(0), expected_.value_or(0));
  if (read_ >= header) return {};
  return "the audio ends " + num(header - read_) + " sample frames before the header says (" +
         num(header) + "); encoded the " + num(read_) + " that are there";
}

}  // namespace

std::unique_ptr<SampleReader> open_sndfile(ByteSource &src, const std::string &container) {
  // Refused before a reader exists, so no socket or thread is set up for input that cannot work.
  if (container == "CAF" && !src.seekable())
    throw InputError(
        "CAF input cannot come from a pipe (libsndfile looks past the audio for the end of the "
        "file); give the file itself");
  return std::make_unique<SndfileReader>(src, container);
}

}  // namespace ac3enc
