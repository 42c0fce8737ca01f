// SPDX-License-Identifier: BSD-2-Clause
// What the tests of the ac3enc binary share: a temporary directory per test,
// running ac3enc in it (also with a umask, a file size limit or another user
// set up in the child), and a52check's report of a stream (liba52): its frame
// counts, the programme metadata it read, and the decoded samples.
// AC3ENC_PATH names the binary; A52CHECK_PATH the checker, or "" when liba52
// is not installed.
#ifndef AC3ENC_TEST_TOOL_FIXTURE_H
#define AC3ENC_TEST_TOOL_FIXTURE_H

#include "run_tool.h"
#include "wav_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#ifndef AC3ENC_PATH
#error "AC3ENC_PATH must name the ac3enc binary"
#endif
#ifndef A52CHECK_PATH
#define A52CHECK_PATH ""
#endif

namespace clitest {

using wavtest::Bytes;

// 16-bit 48 kHz: each kbit/s is 4 bytes of frame.
constexpr size_t frame_bytes_48k(int kbps) { return static_cast<size_t>(kbps) * 4; }

struct Decoded {
  unsigned frames = 0, crc_ok = 0, decoded = 0, channels = 0, rate = 0;
  int status = -1;
  // The value of every frame, or -1 when frames differ (dsurmod: also
  // outside 2/0).
  int dialnorm = -2, bsmod = -2, dsurmod = -2, copyright = -2, origbs = -2;
  std::vector<float> pcm;  // interleaved, encoder channel order

  float at(size_t frame, unsigned ch) const { return pcm[frame * channels + ch]; }
  size_t length() const { return channels ? pcm.size() / channels : 0; }
};

// Power of one frequency in a decoded channel (Goertzel), from `from` on.
inline double tone_power(const Decoded &d, unsigned ch, double hz, size_t from) {
  const double w = 2 * M_PI * hz / d.rate;
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < d.length(); ++i) {
    double s = d.at(i, ch) + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

// One sine per channel, at `level` of full scale.
inline std::vector<int16_t> tones(size_t frames, const std::vector<double> &hz, uint32_t rate,
                                  double level = 0.3) {
  std::vector<int16_t> s(frames * hz.size());
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < hz.size(); ++c)
      s[i * hz.size() + c] =
          static_cast<int16_t>(std::lround(32767 * level * std::sin(2 * M_PI * hz[c] * i / rate)));
  return s;
}

// Runs argv with `setup` called in the child just before exec.
inline RunResult run_with(const std::vector<std::string> &argv, const std::function<void()> &setup,
                          const Redirect &io = {}) {
  int in = open(io.in.c_str(), O_RDONLY);
  int out = open(io.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err[2];
  if (in < 0 || out < 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err[1], 2);
    default_stop_signals();
    if (setup) setup();
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in);
  close(out);
  close(err[1]);
  return finish(pid, err[0]);
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = clitest::make_scratch_dir("ac3enc-test");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  std::string file(const std::string &name, const Bytes &b) const {
    wavtest::write_file(path(name), b);
    return path(name);
  }
  RunResult enc(std::vector<std::string> args, const Redirect &io = {}) const {
    args.insert(args.begin(), AC3ENC_PATH);
    return run(args, io);
  }
  // Encodes `in` to `out` and expects success.
  Bytes encode_ok(const std::string &in, const std::string &out,
                  std::vector<std::string> extra = {}) const {
    extra.push_back(in);
    extra.push_back(out);
    RunResult r = enc(extra);
    EXPECT_EQ(r.status, 0) << r.err;
    return wavtest::read_file(out);
  }
  std::set<std::string> entries(const std::string &sub = "") const {
    std::set<std::string> s;
    for (const auto &e : std::filesystem::directory_iterator(sub.empty() ? dir_ : path(sub)))
      s.insert(e.path().filename().string());
    return s;
  }
  static bool have_decoder() { return std::string(A52CHECK_PATH) != ""; }
  Decoded decode(const std::string &stream) const {
    Decoded d;
    const std::string pcm = stream + ".f32", text = stream + ".txt";
    RunResult r = run({A52CHECK_PATH, "--pcm", pcm, stream}, {"/dev/null", text});
    d.status = r.status;
    const Bytes summary = wavtest::read_file(text);
    const std::string out(summary.begin(), summary.end());
    std::sscanf(out.c_str(),
                "frames %u crc-ok %u decoded %u channels %u rate %u dialnorm %d bsmod %d dsurmod "
                "%d copyright %d origbs %d",
                &d.frames, &d.crc_ok, &d.decoded, &d.channels, &d.rate, &d.dialnorm, &d.bsmod,
                &d.dsurmod, &d.copyright, &d.origbs);
    // The checker writes little-endian floats, whatever the host.
    Bytes raw = wavtest::read_file(pcm);
    d.pcm.resize(raw.size() / 4);
    for (size_t i = 0; i < d.pcm.size(); ++i) {
      const uint8_t *p = &raw[4 * i];
      const uint32_t u = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
      std::memcpy(&d.pcm[i], &u, 4);
    }
    std::remove(pcm.c_str());
    std::remove(text.c_str());
    return d;
  }

  std::string dir_;
};

#define REQUIRE_DECODER()                                                        \
  do {                                                                           \
    if (!have_decoder()) GTEST_SKIP() << "liba52 is not installed: no a52check"; \
  } while (0)

// The number in "N <what>" of a summary line, e.g. "3 frames replaced".
inline std::optional<long> count_before(const std::string &text, const std::string &what) {
  std::smatch m;
  if (std::regex_search(text, m, std::regex("(\\d+) " + what))) return std::stol(m[1]);
  return std::nullopt;
}

// Full-scale white noise, the same for every call.
inline std::vector<int16_t> white_noise(size_t frames, unsigned channels) {
  std::vector<int16_t> s(frames * channels);
  uint32_t x = 1;
  for (int16_t &v : s) {
    x = x * 1103515245u + 12345u;
    v = static_cast<int16_t>(x >> 16);
  }
  return s;
}

}  // namespace clitest

#endif
