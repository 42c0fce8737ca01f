#include "encode_job.h"

#include "channel_map.h"
#include "output_file.h"
#include "stream_params.h"
#include "wav_reader.h"

#include <ac3krn.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ac3enc {

namespace {

constexpr size_t kFrame = AC3_KRN_SAMPLES_PER_FRAME;
// The transform's overlap: a decoder's output lags the input by this much.
constexpr uint64_t kDelay = 256;

struct Fd {
  int fd = -1;
  bool owned = false;
  ~Fd() {
    if (owned && fd >= 0) close(fd);
  }
};

struct Encoder {
  ac3_krn_handle *h = nullptr;
  ~Encoder() { ac3_Krn_stop_encoder(&h); }
};

std::string printf_text(const char *fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string n(uint64_t v) { return std::to_string(v); }

// Failures that end a job: the file the message is about, and its status.
struct JobError {
  std::string file;
  std::string what;
  int status;
};

class Job {
 public:
  Job(const std::string &input, const std::string &output, const JobOptions &o, Console &c)
      : in_(input),
        out_(output),
        opt_(o),
        con_(c),
        in_name_(input == "-" ? "standard input" : input),
        out_name_(output == "-" ? "standard output" : output) {}

  int run();

 private:
  void open_input(Fd &fd);
  void encode(PcmReader &reader, const ChannelMap &map, int kbps);
  void write_frame(Encoder &enc, Output &sink, const int16_t *pcm);
  void report(const PcmReader &reader, int kbps, double wall) const;

  const std::string &in_;
  const std::string &out_;
  const JobOptions &opt_;
  Console &con_;
  const std::string in_name_;
  const std::string out_name_;

  std::vector<uint8_t> silence_;
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(AC3_KRN_MAX_FRAME_BYTES);
  uint64_t frames_ = 0;
  uint64_t replaced_ = 0;
  uint64_t samples_ = 0;
};

void Job::open_input(Fd &fd) {
  if (in_ == "-") {
    fd.fd = STDIN_FILENO;
  } else {
    fd.fd = open(in_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd.fd < 0) throw JobError{in_name_, std::strerror(errno), kExitFailed};
    fd.owned = true;
  }
  struct stat is;
  if (fstat(fd.fd, &is) != 0) throw JobError{in_name_, std::strerror(errno), kExitFailed};
  if (S_ISDIR(is.st_mode)) throw JobError{in_name_, "is a directory", kExitFailed};

  struct stat os;
  bool out_exists = out_ == "-" ? fstat(STDOUT_FILENO, &os) == 0 : stat(out_.c_str(), &os) == 0;
  if (out_exists && S_ISDIR(os.st_mode)) throw JobError{out_name_, "is a directory", kExitUsage};
  if (out_exists && os.st_dev == is.st_dev && os.st_ino == is.st_ino && S_ISREG(is.st_mode))
    throw JobError{in_name_, "is the same file as the output " + out_name_, kExitUsage};
  if (out_ == "-" && isatty(STDOUT_FILENO))
    throw JobError{out_name_, "is a terminal; redirect it to a file or a pipe", kExitUsage};
}

void Job::write_frame(Encoder &enc, Output &sink, const int16_t *pcm) {
  int32_t r = ac3_Krn_encode_frame(enc.h, frame_.data(), static_cast<int32_t>(frame_.size()), pcm);
  if (r > 0) {
    sink.write(frame_.data(), static_cast<size_t>(r));
  } else {
    // The frame did not fit: keep the stream's timing with silence.
    sink.write(silence_.data(), silence_.size());
    ++replaced_;
  }
  ++frames_;
}

void Job::encode(PcmReader &reader, const ChannelMap &map, int kbps) {
  const PcmFormat &f = reader.format();
  const unsigned ch = map.channels;
  Encoder enc;
  enc.h = ac3_Krn_init_encoder(static_cast<int32_t>(f.sample_rate), kbps, static_cast<int32_t>(ch));
  if (!enc.h)
    throw JobError{in_name_,
                   "the encoder refused " + n(f.sample_rate) + " Hz, " + n(kbps) + " kbit/s, " +
                       n(ch) + " channels",
                   kExitFailed};

  if (opt_.verbose) {
    std::optional<FrameInfo> fi = parse_frame_header(silence_.data(), silence_.size());
    std::string kind = f.type == SampleType::Float ? "float" : "integer";
    std::string line = in_name_ + ": " + reader.container() + ", " + n(f.sample_rate) + " Hz, " +
                       n(f.channels) + " channels of " + n(f.bits) + "-bit " + kind + ", layout " +
                       map.name;
    if (fi)
      line += "; AC-3: acmod " + n(fi->acmod) + " (" + acmod_name(fi->acmod) + ", " + map.order +
              "), LFE " + (fi->lfe ? "on" : "off") + ", bsid " + n(fi->bsid) + ", " +
              n(silence_.size()) + " bytes per frame, " + n(kbps) + " kbit/s";
    con_.line(line);
  }

  Output sink(out_);
  if (auto frames = reader.expected_frames()) con_.add_expected(*frames * 1000000 / f.sample_rate);

  std::vector<int16_t> in(kFrame * ch), pcm(kFrame * ch);
  uint64_t reported_us = 0;
  for (;;) {
    size_t got = reader.read(in.data(), kFrame);
    if (got == 0) break;
    std::fill(pcm.begin(), pcm.end(), 0);
    apply_channel_map(map, in.data(), pcm.data(), got);
    samples_ += got;
    write_frame(enc, sink, pcm.data());
    uint64_t us = samples_ * 1000000 / f.sample_rate;
    con_.add_done(us - reported_us);
    reported_us = us;
    if (got < kFrame) break;
  }
  // A decoder's output lags by kDelay samples; unless the zero padding of
  // the last frame covers that, one more frame brings out the last samples.
  const uint64_t padding = frames_ * kFrame - samples_;
  if (samples_ > 0 && padding < kDelay) {
    std::fill(pcm.begin(), pcm.end(), 0);
    write_frame(enc, sink, pcm.data());
  }
  sink.commit();
}

void Job::report(const PcmReader &reader, int kbps, double wall) const {
  const PcmFormat &f = reader.format();
  const double seconds = static_cast<double>(samples_) / f.sample_rate;
  if (reader.missing_bytes() > 0) {
    const uint64_t have = reader.data_bytes_read();
    const uint64_t missing = reader.missing_bytes();
    const double lost = static_cast<double>(missing) / f.block_align / f.sample_rate;
    con_.warning(in_name_, "the data chunk is " + n(missing) +
                               " bytes shorter than its header says (" + n(have + missing) + "), " +
                               printf_text("%.3f", lost) + " s of audio missing; encoded the " +
                               n(have) + " bytes that are there");
  }
  if (replaced_ > 0)
    con_.warning(in_name_, n(replaced_) + " of " + n(frames_) + " frames did not fit " + n(kbps) +
                               " kbit/s and were replaced by silence; a higher "
                               "bit rate (-b) avoids this");
  if (samples_ == 0) con_.warning(in_name_, "no audio samples; the output is empty");
  if (opt_.quiet) return;
  std::string speed = wall > 0 ? printf_text("%.1fx realtime", seconds / wall) : "-";
  con_.line(in_name_ + " -> " + out_name_ + ": " + n(frames_) + " frames, " + format_time(seconds) +
            ", " + n(kbps) + " kbit/s, " + speed + ", " + n(reader.clipped()) +
            " samples clipped, " + n(replaced_) + " frames replaced");
}

int Job::run() {
  const auto t0 = std::chrono::steady_clock::now();
  try {
    Fd fd;
    open_input(fd);
    FdSource src(fd.fd);
    PcmReader reader = opt_.raw ? PcmReader::open_raw(src, opt_.raw_rate, opt_.raw_channels)
                                : PcmReader::open_wav(src);
    const PcmFormat &f = reader.format();
    if (!rate_supported(f.sample_rate))
      throw JobError{in_name_,
                     "sample rate " + n(f.sample_rate) + " Hz is not supported (use " +
                         supported_rates_text() + "; ac3enc does not resample)",
                     kExitFailed};
    const ChannelMap map = map_channels(f.channels, f.channel_mask);

    const int kbps = opt_.kbps ? opt_.kbps : default_bit_rate(f.sample_rate, map.channels);
    const std::vector<int> valid = bit_rates_for(f.sample_rate);
    if (std::find(valid.begin(), valid.end(), kbps) == valid.end())
      throw JobError{in_name_,
                     n(kbps) + " kbit/s is not a bit rate for " + n(f.sample_rate) +
                         " Hz (valid: " + bit_rates_text(f.sample_rate) + ")",
                     kExitUsage};
    auto silence = encode_silence_frame(f.sample_rate, kbps, map.channels);
    if (!silence) {
      auto lowest = lowest_working_bit_rate(f.sample_rate, map.channels);
      throw JobError{in_name_,
                     n(map.channels) + " channels do not fit " + n(kbps) +
                         " kbit/s, not even silence; the lowest bit rate for " + n(map.channels) +
                         " channels at " + n(f.sample_rate) + " Hz is " +
                         (lowest ? n(static_cast<uint64_t>(*lowest)) + " kbit/s" : "none"),
                     kExitUsage};
    }
    silence_ = std::move(*silence);

    encode(reader, map, kbps);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    report(reader, kbps, wall);
    return kExitOk;
  } catch (const JobError &e) {
    con_.error(e.file, e.what);
    return e.status;
  } catch (const InputError &e) {
    con_.error(in_name_, e.what());
  } catch (const LayoutError &e) {
    con_.error(in_name_, e.what());
  } catch (const OutputError &e) {
    con_.error(out_name_, e.what());
  } catch (const std::bad_alloc &) {
    con_.error(in_name_, "out of memory");
  }
  return kExitFailed;
}

}  // namespace

int run_encode_job(const std::string &input, const std::string &output, const JobOptions &options,
                   Console &console) {
  return Job(input, output, options, console).run();
}

}  // namespace ac3enc
