// SPDX-License-Identifier: BSD-2-Clause
#include "encode_job.h"

#include "channel_map.h"
#include "frame_header.h"
#include "frame_stream.h"
#include "iec61937.h"
#include "input_format.h"
#include "input_pipeline.h"
#include "output_file.h"
#include "platform.h"
#include "safe_bit_rates.h"
#include "spdif_output.h"
#include "stream_choice.h"
#include "stream_metadata.h"
#include "stream_params.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <unistd.h>

namespace ac3enc {

namespace {

using namespace ac3host;

// Samples per channel in one frame: the unit in which encode() reads, and the factor by which
// report() turns a frame index into a time.
constexpr size_t kFrame = kFrameSamples;

// Closes a descriptor this job opened, and leaves standard input, which it only borrows, open.
// Pass it by reference: a copy of an owning Fd would close the same descriptor again.
struct Fd {
  int fd = -1;
  bool owned = false;
  ~Fd() {
    if (owned && fd >= 0) close(fd);
  }
};

// The format must take exactly one double. Text beyond 63 characters is cut off.
std::string printf_text(const char *fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string n(uint64_t v) { return std::to_string(v); }

// The audio container an existing file holds, as ac3enc would read it.
Container container_of(const std::string &path) {
  // A file that cannot be opened counts as Unknown, so it is not refused on account of its
  // contents.
  const int fd = platform::open_for_reading(path);
  if (fd < 0) return Container::Unknown;
  unsigned char head[kDetectBytes];
  size_t got = 0;
  // One read may return less than was asked for, so reading goes on until the buffer is full or
  // the file ends. An interrupted read is repeated; after any other error the bytes obtained so
  // far are judged.
  for (ssize_t r; got < sizeof head && (r = read(fd, head + got, sizeof head - got)) != 0;) {
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  return detect_container(head, got);
}

// Failures that end a job: the file the message is about, and its status.
struct JobError {
  // Thrown by the steps of a job and caught in run(), which prints the message and returns the
  // status. The file is the name to display, so "standard input" rather than "-".
  std::string file;
  std::string what;
  int status;
};

// Holds the state of one job, for one call of run() followed by report_bytes(true). It keeps
// references to the names, options and console it is given, so these have to outlive it.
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
  // Tells the console how far into the input file the job has read (all of
  // it at the end).
  void report_bytes(bool all);

 private:
  void open_input(Fd &fd);
  std::string encode(InputPipeline &input, FrameStream &stream);
  void report(const InputPipeline &input, const FrameStream &stream, double wall,
              const std::string &metadata) const;

  const std::string &in_;
  const std::string &out_;
  const JobOptions &opt_;
  Console &con_;
  const std::string in_name_;
  const std::string out_name_;
  // A copy of the descriptor for asking its position. The Fd in run() owns it, so it is not valid
  // once run() has returned.
  int in_fd_ = -1;
  // Stays 0 for a pipe or device, which turns the byte count off.
  uint64_t in_size_ = 0;  // of a regular file
  uint64_t bytes_reported_ = 0;
};

// Sends the console differences, not positions. For a file of 1000 bytes read to 400 and then to
// 700, it adds 400, then 300, and at the end the last 300. With all set the descriptor is not
// touched, which matters because it is closed by then.
void Job::report_bytes(bool all) {
  if (in_size_ == 0) return;
  const off_t at = all ? static_cast<off_t>(in_size_) : lseek(in_fd_, 0, SEEK_CUR);
  // A failed lseek counts as 0, and a file that grew while being read counts no further than its
  // size at the start.
  const uint64_t now = std::min<uint64_t>(at < 0 ? 0 : static_cast<uint64_t>(at), in_size_);
  if (now > bytes_reported_) con_.add_bytes(now - bytes_reported_);
  // Keeps the furthest position, so a reader that seeks back neither lowers the count nor has the
  // same bytes counted twice.
  bytes_reported_ = std::max(now, bytes_reported_);
}

// Opens the input and refuses unsuitable pairs of input and output. All of this happens before
// encode() creates the Output, so a job refused here has not touched an existing file.
void Job::open_input(Fd &fd) {
  using platform::FileInfo;
  if (in_ == "-") {
    // Audio is not typed in: a terminal would only make the run wait.
    if (platform::is_terminal(STDIN_FILENO))
      throw JobError{in_name_, "is a terminal; redirect it from a file or a pipe", kExitUsage};
    fd.fd = STDIN_FILENO;
  } else {
    fd.fd = platform::open_for_reading(in_);
    if (fd.fd < 0) throw JobError{in_name_, std::strerror(errno), kExitFailed};
    fd.owned = true;
  }
  const FileInfo is = platform::descriptor_info(fd.fd);
  if (is.kind == FileInfo::kMissing) throw JobError{in_name_, std::strerror(errno), kExitFailed};
  if (is.kind == FileInfo::kDirectory) throw JobError{in_name_, "is a directory", kExitFailed};
  in_fd_ = fd.fd;
  if (is.kind == FileInfo::kRegular) in_size_ = is.size;

  // Looking at the descriptor of standard output lets the same-file test also catch a shell
  // redirection onto the input.
  const FileInfo os =
      out_ == "-" ? platform::descriptor_info(STDOUT_FILENO) : platform::file_info(out_);
  if (os.kind == FileInfo::kDirectory) throw JobError{out_name_, "is a directory", kExitUsage};
  // Limited to regular files, because a device may well serve as both ends.
  if (os.same_file(is) && is.kind == FileInfo::kRegular)
    throw JobError{in_name_, "is the same file as the output " + out_name_, kExitUsage};
  if (out_ == "-" && platform::is_terminal(STDOUT_FILENO))
    throw JobError{out_name_, "is a terminal; redirect it to a file or a pipe", kExitUsage};
  // `ac3enc a.wav b.wav` reads like two inputs; replacing b.wav would lose it.
  if (os.kind == FileInfo::kRegular && !opt_.force) {
    // Only files in a container ac3enc reads are protected here. Any other existing file passes,
    // and is left to the no_clobber setting given to the Output.
    if (const Container c = container_of(out_); c != Container::Unknown)
      throw JobError{out_name_,
                     std::string("exists and is a ") + container_name(c) +
                         " file, so it is not replaced by the AC-3 stream; to encode several "
                         "files give -o DIR, to replace it give -f (--force)",
                     kExitUsage};
  }
}

// Carries the audio from the input through the encoder and the metadata step to the output, frame
// by frame. The output is committed last, so every exception on the way leaves it uncommitted.
// Returns the metadata part of the summary line for report().
std::string Job::encode(InputPipeline &input, FrameStream &stream) {
  const ChannelMap &map = input.map();
  // Taken from the stream and not from opt_, where 0 only asks for the default.
  const int kbps = stream.config().kbps;
  const uint32_t rate = stream.config().sample_rate;  // of the stream
  if (opt_.verbose) {
    // The values shown are parsed from a frame of this very stream, so they tell what is really
    // written and not what was requested.
    const std::span<const uint8_t> silence = stream.silence_frame();
    std::optional<FrameHeader> fi = parse_frame_header(silence.data(), silence.size());
    std::string line = in_name_ + ": " + input.describe();
    if (fi)
      line += "; AC-3: acmod " + n(fi->acmod) + " (" + acmod_name(fi->acmod) + ", " + map.order +
              "), LFE " + (fi->lfe ? "on" : "off") + ", bsid " + n(fi->bsid) + ", " +
              n(silence.size()) + " bytes per frame, " + n(kbps) + " kbit/s";
    con_.line(line);
  }

  Output sink(out_, opt_.no_clobber);
  std::optional<SpdifOutput> spdif;
  if (opt_.spdif) spdif.emplace(sink, rate, SpdifOutput::wants_wav(out_));
  if (opt_.metadata.dialnorm_auto && !sink.rewritable())
    throw JobError{out_name_,
                   "is not a file; --dialnorm auto rewrites the stream once the whole input is "
                   "measured, which a pipe or device cannot take",
                   kExitUsage};
  StreamMetadata metadata(opt_.metadata, stream.config());
  // Progress counts in microseconds of audio: 96000 samples at 48000 Hz are 2000000. Multiplying
  // first keeps the fraction of a second that integer division would drop.
  if (auto frames = input.expected_frames()) con_.add_expected(*frames * 1000000 / rate);

  // Passes on one finished frame, if there is one. Called after each push and after each
  // successful finish(), so frames leave in order and do not pile up.
  auto write = [&] {
    std::optional<EncodedFrame> frame = stream.take();
    if (!frame) return;
    if (frame->silenced && opt_.strict) {
      // What went down a pipe cannot be taken back, so the good frames before this one are
      // flushed. A rewritable output is simply never committed, and the message says which of the
      // two happened.
      if (!sink.rewritable()) sink.flush();
      throw JobError{in_name_,
                     "frame " + n(frame->index) + " at " +
                         format_time(static_cast<double>(frame->first_sample()) / rate) +
                         " does not fit " + n(kbps) + " kbit/s; --strict stops here" +
                         (sink.rewritable() ? ", with no output" : ", the output cut short") +
                         " (" + safe_bit_rate_advice(rate, stream.channels()) + ")",
                     kExitFailed};
    }
    const std::span<const uint8_t> bytes = metadata.apply(frame->bytes);
    if (spdif)
      spdif->write_frame(bytes);
    else
      sink.write(bytes.data(), bytes.size());
  };
  std::vector<int16_t> in(kFrame * map.channels);
  uint64_t reported_us = 0;
  for (;;) {
    // Counts samples per channel, while the buffer is interleaved; hence the factor map.channels
    // wherever a position in it is computed.
    const size_t got = input.read(in.data(), kFrame);
    if (got == 0) break;
    // The metadata step sees the same samples as the encoder, after any resampling or channel
    // mapping by the pipeline.
    metadata.add_input(in.data(), got);
    // Frames are read whole, so each read completes one frame or ends the input.
    for (size_t done = 0; done < got; write())
      done += stream.push(in.data() + done * map.channels, got - done);
    // Computed from the running total so that rounding does not add up. At 44100 Hz a frame of
    // 1536 samples lasts 34829.9 microseconds: the first step adds 34829, the second 34830.
    uint64_t us = stream.samples() * 1000000 / rate;
    con_.add_done(us - reported_us);
    reported_us = us;
    report_bytes(false);
    // A short read is the end of the input, so no further read is tried; the rest of the audio
    // comes out through finish().
    if (got < kFrame) break;
  }
  while (stream.finish()) write();
  // An empty .ac3 file would be no stream at all.
  if (stream.samples() == 0)
    throw JobError{in_name_, "has no audio samples: nothing to encode, no output written",
                   kExitFailed};
  // The order matters: metadata may still rewrite frames already written, and the S/PDIF writer
  // completes its output, both of which must be done before commit() makes the file final. The two
  // do not meet on the same output, as the parser refuses --dialnorm auto with --spdif.
  metadata.finish(sink);
  if (spdif) spdif->finish();
  sink.commit();
  return metadata.summary();
}

// Warnings come before the test for quiet, so -q drops the summary line but not the news that
// audio is missing or was replaced.
void Job::report(const InputPipeline &input, const FrameStream &stream, double wall,
                 const std::string &metadata) const {
  const int kbps = stream.config().kbps;
  const uint32_t rate = stream.config().sample_rate;
  const uint64_t frames = stream.frames(), replaced = stream.silenced();
  const double seconds = static_cast<double>(stream.samples()) / rate;
  if (const std::string shortfall = input.reader().shortfall(); !shortfall.empty())
    con_.warning(in_name_, shortfall);
  if (replaced > 0) {
    // When the first few were, so that they can be found and listened to.
    std::string at;
    const std::span<const uint64_t> first = stream.first_silenced();
    // Lists at most four times. Frame 100 at 48000 Hz starts at sample 153600, that is at 3.2
    // seconds.
    for (size_t i = 0; i < first.size() && i < 4; ++i)
      at += (i ? ", " : "") + format_time(static_cast<double>(first[i] * kFrame) / rate);
    con_.warning(in_name_, n(replaced) + " of " + count_of(frames, "frame") + " did not fit " +
                               n(kbps) + " kbit/s and were replaced by silence (the first at " +
                               at + (replaced > 4 ? " ..." : "") + "); " +
                               safe_bit_rate_advice(rate, stream.channels()));
  }
  if (opt_.quiet) return;
  std::string line = in_name_ + " -> " + out_name_ + ": " + count_of(frames, "frame") + ", " +
                     format_time(seconds) + ", " + n(kbps) + " kbit/s";
  // Seconds of audio per second of work: 60 seconds encoded in 2 give 30.0x. Left out if the clock
  // shows no time passed.
  if (wall > 0) line += printf_text(", %.1fx realtime", seconds / wall);
  if (input.clipped() > 0) line += ", " + count_of(input.clipped(), "sample") + " clipped";
  if (replaced > 0) line += ", " + count_of(replaced, "frame") + " replaced";
  if (!metadata.empty()) line += ", " + metadata;
  if (const std::string done = input.processing(); !done.empty()) line += "; " + done;
  con_.line(line);
}

// Runs the steps in order and turns each expected failure into a message and an exit status.
// Whatever can be refused from the options and the input's format is refused before encode() opens
// the output.
int Job::run() {
  const auto t0 = std::chrono::steady_clock::now();
  try {
    // Declared first so that it is destroyed last, after the source and the pipeline that read
    // from the descriptor.
    Fd fd;
    open_input(fd);
    FdSource src(fd.fd);
    InputPipeline input = InputPipeline::open(src, opt_.input);
    if (opt_.input.ignore_length) {
      const std::string &c = input.reader().container();
      if (c != "RIFF" && c != "RF64" && c != "BW64")
        con_.warning(in_name_, "--ignore-length is for WAV input; it does nothing for " +
                                   (c == "raw" ? std::string("raw") : "this " + c) + " input");
    }
    const ChannelMap &map = input.map();
    // The rate after any resampling, so this is what the S/PDIF and reduced-rate checks have to
    // look at.
    const uint32_t rate = input.rate();
    if (opt_.spdif && !spdif_rate_supported(rate))
      throw JobError{
          in_name_,
          spdif_rate_error(rate) + "; --rate " + n(family_full_rate(rate)) + " resamples it",
          kExitUsage};
    if (std::string why = metadata_mismatch(opt_.metadata, map.channels); !why.empty())
      throw JobError{in_name_, why, kExitUsage};

    // Describes the stream by rate, channel count and bit rate, then by which input channel feeds
    // each coded one. A bit rate of 0 leaves the choice to open_stream().
    StreamRequest request{rate, map.channels, opt_.kbps};
    for (unsigned c = 0; c < map.channels; ++c)
      request.source[c] = static_cast<uint8_t>(map.source[c]);
    StreamError why;
    std::optional<FrameStream> stream = open_stream(request, &why);
    if (!stream)
      throw JobError{in_name_, why.message,
                     why.kind == StreamError::kOther ? kExitFailed : kExitUsage};

    if (!full_rate(rate))
      con_.warning(in_name_,
                   reduced_rate_warning(rate) + "; without --rate ac3enc encodes at a full rate");
    const std::string metadata = encode(input, *stream);
    // Includes opening the input and committing the output, not just the encoding.
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    report(input, *stream, wall, metadata);
    return kExitOk;
  } catch (const JobError &e) {
    con_.error(e.file, e.what);
    return e.status;
  } catch (const InputError &e) {
    con_.error(in_name_, e.what());
  } catch (const LayoutError &e) {
    con_.error(in_name_, e.what());
  } catch (const ClosedPipe &) {
    // No message here: a reader that went away is no error of the job. The caller ends the program
    // accordingly.
    return kExitClosedPipe;
  } catch (const OutputError &e) {
    con_.error(out_name_, e.what());
  } catch (const std::bad_alloc &) {
    con_.error(in_name_, "out of memory");
  }
  // Reached from the handlers above that print a message but do not return a status of their own.
  return kExitFailed;
}

}  // namespace

int run_encode_job(const std::string &input, const std::string &output, const JobOptions &options,
                   Console &console) {
  Job job(input, output, options, console);
  const int status = job.run();
  // Counts the rest of the input as done even if the job failed halfway, so that a total over
  // several files still adds up.
  job.report_bytes(true);
  return status;
}

}  // namespace ac3enc
