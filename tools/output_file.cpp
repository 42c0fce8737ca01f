#include "output_file.h"

#include "signals.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace ac3enc {

namespace {

constexpr size_t kBufferBytes = 1 << 16;

std::string errno_text(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

mode_t creation_mode()
{
    static const mode_t mode = [] {
        mode_t mask = umask(022);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

} // namespace

Output::Output(const std::string &path) : path_(path)
{
    buf_.reserve(kBufferBytes);
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        return;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    temp_ = dir + "." + base + ".ac3enc-XXXXXX";
    creation_mode(); // before any file exists, so umask is never changed while one does
    fd_ = create_tracked_temp(temp_);
    if (fd_ < 0) {
        temp_.clear();
        throw OutputError(errno_text("cannot create a file in its directory"));
    }
}

Output::~Output()
{
    if (temp_.empty())
        return;
    if (fd_ >= 0)
        close(fd_);
    if (!committed_)
        remove_tracked(temp_);
}

void Output::write(const void *data, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    buf_.insert(buf_.end(), p, p + size);
    written_ += size;
    if (buf_.size() >= kBufferBytes)
        flush();
}

void Output::flush()
{
    size_t done = 0;
    while (done < buf_.size()) {
        ssize_t r = ::write(fd_, buf_.data() + done, buf_.size() - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw OutputError(errno_text("write error"));
        done += static_cast<size_t>(r);
    }
    buf_.clear();
}

void Output::commit()
{
    flush();
    if (temp_.empty())
        return;
    if (fchmod(fd_, creation_mode()) != 0)
        throw OutputError(errno_text("cannot set permissions"));
    if (fsync(fd_) != 0)
        throw OutputError(errno_text("write error"));
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        throw OutputError(errno_text("write error"));
    if (rename_tracked(temp_, path_) != 0)
        throw OutputError(errno_text("cannot move the finished file into place"));
    committed_ = true;
}

} // namespace ac3enc
