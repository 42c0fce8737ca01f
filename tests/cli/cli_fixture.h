// A scratch directory per test, ac3enc run in it as a user runs it (also
// with a umask, a file size limit or another user set up in the child), and
// a52check's report of a stream: its frame counts, the programme metadata it
// read, and the decoded samples.
#ifndef AC3ENC_TEST_CLI_FIXTURE_H
#define AC3ENC_TEST_CLI_FIXTURE_H

#include "run_tool.h"
#include "wav_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#ifndef AC3ENC_PATH
#error "AC3ENC_PATH must name the ac3enc binary"
#endif
#ifndef A52CHECK_PATH
#define A52CHECK_PATH ""
#endif

namespace clitest {

using wavtest::Bytes;

struct Report {
  int status = -1;
  unsigned frames = 0, crc_ok = 0, decoded = 0, channels = 0, rate = 0;
  // The value of every frame, or -1 when frames differ (dsurmod: also
  // outside 2/0).
  int dialnorm = -2, bsmod = -2, dsurmod = -2, copyright = -2, origbs = -2;
  std::vector<float> pcm;  // interleaved, encoder channel order

  float at(size_t frame, unsigned ch) const { return pcm[frame * channels + ch]; }
  size_t length() const { return channels ? pcm.size() / channels : 0; }
};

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

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/ac3enc-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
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
  Report check(const std::string &stream) const {
    Report d;
    const std::string pcm = stream + ".f32", text = stream + ".txt";
    RunResult r = run({A52CHECK_PATH, "--pcm", pcm, stream}, {"/dev/null", text});
    d.status = r.status;
    const Bytes out = wavtest::read_file(text);
    std::sscanf(std::string(out.begin(), out.end()).c_str(),
                "frames %u crc-ok %u decoded %u channels %u rate %u dialnorm %d bsmod %d dsurmod "
                "%d copyright %d origbs %d",
                &d.frames, &d.crc_ok, &d.decoded, &d.channels, &d.rate, &d.dialnorm, &d.bsmod,
                &d.dsurmod, &d.copyright, &d.origbs);
    // The checker writes little-endian floats, whatever the host.
    const Bytes raw = wavtest::read_file(pcm);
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
