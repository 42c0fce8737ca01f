// SPDX-License-Identifier: BSD-2-Clause
// ac3enc's output side as a user meets it: the closing frame, batch runs
// and their progress, output names, replacing files (modes, links,
// read-only files, -n), write errors, signals from the shell, exit statuses
// and wording.
#include "container_builder.h"
#include "flac_builder.h"
#include "tool_fixture.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace wavtest;
using clitest::lines;
using clitest::RunResult;
namespace fs = std::filesystem;

constexpr size_t kFrame = 1536;

unsigned mode_of(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFF;
}

class Output : public clitest::ToolTest {
 protected:
  // ac3enc run by /bin/sh in the scratch directory: `script` with $AC3ENC
  // standing for the binary.
  RunResult shell(const std::string &script, const clitest::Redirect &io = {}) const {
    return clitest::run(
        {"/bin/sh", "-c", "cd '" + dir_ + "' && AC3ENC='" AC3ENC_PATH "'; " + script}, io);
  }
};

TEST_F(Output, TheLastPartialFrameIsPaddedWithSilence) {
  // k whole frames and r samples of loud noise give the stream of the same
  // audio zero-padded to whole frames: nothing of the frame before is left
  // in the padding.
  struct Case {
    size_t k, r;
  } cases[] = {{0, 1}, {1, 700}, {2, 1280}, {1, 1281}, {3, 1535}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + " x 1536 + " + std::to_string(c.r));
    std::vector<int16_t> s = clitest::white_noise(c.k * kFrame + c.r, 2);
    const Bytes cut = encode_ok(file("cut.wav", pcm16_wav(s, 2, 48000)), path("cut.ac3"));
    s.resize((c.k + 1) * kFrame * 2, 0);
    const Bytes padded = encode_ok(file("pad.wav", pcm16_wav(s, 2, 48000)), path("pad.ac3"));
    ASSERT_LE(cut.size(), padded.size());
    EXPECT_EQ(cut, Bytes(padded.begin(), padded.begin() + static_cast<long>(cut.size())));
  }
}

TEST_F(Output, ABatchGoesOnPastAFailureAndFailsInTheEnd) {
  const std::string good = file("good.wav", pcm16_wav(music(6000, 2), 2, 48000));
  const std::string bad = file("bad.wav", Bytes(100, 'x'));
  const Bytes single = encode_ok(good, path("single.ac3"));
  for (const char *jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    fs::remove_all(path("out"));
    RunResult r = enc({"-j", jobs, "-o", path("out"), good, bad, path("missing.wav")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(path("out/good.ac3")), single);
    EXPECT_EQ(entries("out"), std::set<std::string>{"good.ac3"});
    ASSERT_FALSE(lines(r.err).empty());
    EXPECT_EQ(lines(r.err).back(), "3 files: 1 encoded, 2 failed") << r.err;
  }
}

TEST_F(Output, AWriteErrorPartWayLeavesNoFile) {
  // A file size limit stops the writes after 20000 bytes, with SIGXFSZ
  // ignored so that write() fails instead of the signal ending the run.
  const std::string in = file("in.wav", pcm16_wav(music(5 * 48000, 2), 2, 48000));
  const auto limited = [] {
    struct rlimit lim = {20000, 20000};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_IGN);
  };
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "OUTPUT exists" : "new OUTPUT");
    fs::remove(path("out.ac3"));
    if (existing) write_file(path("out.ac3"), {'o', 'l', 'd'});
    RunResult r = clitest::run_with({AC3ENC_PATH, in, path("out.ac3")}, limited);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(path("out.ac3") + ": write error: File too large"), std::string::npos)
        << r.err;
    if (existing) {
      EXPECT_EQ(read_file(path("out.ac3")), (Bytes{'o', 'l', 'd'}));
      EXPECT_EQ(entries(), (std::set<std::string>{"in.wav", "out.ac3"}));
    } else {
      EXPECT_EQ(entries(), std::set<std::string>{"in.wav"});
    }
  }
}

TEST_F(Output, ExitStatuses) {
  Fmt f24k;
  f24k.rate = 24000;
  const std::string at24k =
      file("24k.wav", wav({fmt_chunk(f24k), chunk("data", samples(music(2000, 2, 24000), 1, 16))}));
  const std::string six = file("six.wav", pcm16_wav(music(2000, 6), 6, 48000));
  const std::string garbage = file("garbage.wav", Bytes(64, 'g'));
  file("not-a-dir", {});
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"bit rate not valid at the rate", {"-b", "640", "--rate", "24000", at24k, path("o.ac3")}, 2},
      {"not even silence fits", {"-b", "32", six, path("o.ac3")}, 2},
      {"-o names a file", {"-o", path("not-a-dir"), six}, 2},
      {"not a WAV file", {garbage, path("o.ac3")}, 1},
      {"missing input", {path("missing.wav"), path("o.ac3")}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = enc(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_FALSE(fs::exists(path("o.ac3")));
  }
}

TEST_F(Output, NewFilesFollowTheUmask) {
  const std::string in = file("in.wav", pcm16_wav(music(3000, 2), 2, 48000));
  const struct {
    mode_t umask, mode;
  } cases[] = {{022, 0644}, {002, 0664}, {000, 0666}, {077, 0600}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.umask);
    fs::remove(path("out.ac3"));
    const mode_t mask = c.umask;
    RunResult r = clitest::run_with({AC3ENC_PATH, in, path("out.ac3")}, [mask] { umask(mask); });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(path("out.ac3")), c.mode);
  }
}

TEST_F(Output, ReplacingKeepsTheModeAndWritesThroughLinks) {
  const std::string in = file("in.wav", pcm16_wav(music(3000, 2), 2, 48000));
  const Bytes want = encode_ok(in, path("want.ac3"));
  const Bytes old = {'o', 'l', 'd'};
  const auto umask022 = [] { umask(022); };

  // An existing file keeps its permissions.
  for (mode_t mode : {0600, 0640, 0664}) {
    SCOPED_TRACE(mode);
    write_file(path("kept.ac3"), old);
    chmod(path("kept.ac3").c_str(), mode);
    RunResult r = clitest::run_with({AC3ENC_PATH, in, path("kept.ac3")}, umask022);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("kept.ac3")), want);
    EXPECT_EQ(mode_of(path("kept.ac3")), mode);
  }

  // A link whose target does not exist yet, also through a second link:
  // the target is created, the links stay.
  fs::create_symlink("target.ac3", path("dangling.ac3"));
  fs::create_symlink("dangling.ac3", path("chain.ac3"));
  encode_ok(in, path("chain.ac3"));
  EXPECT_TRUE(fs::is_symlink(path("chain.ac3")));
  EXPECT_TRUE(fs::is_symlink(path("dangling.ac3")));
  EXPECT_EQ(read_file(path("target.ac3")), want);
  // One into a directory that is not there is an error.
  fs::create_symlink("nowhere/x.ac3", path("lost.ac3"));
  RunResult lost = enc({in, path("lost.ac3")});
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.err.find("No such file or directory"), std::string::npos) << lost.err;
  EXPECT_TRUE(fs::is_symlink(path("lost.ac3")));

  // -n keeps an existing file, also one reached through a link, and writes
  // a new one.
  for (const char *name : {"kept.ac3", "chain.ac3"}) {
    SCOPED_TRACE(name);
    const Bytes before = read_file(path(name));
    RunResult r = enc({"-n", in, path(name)});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("exists, and -n (--no-clobber) keeps it"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(path(name)), before);
  }
  EXPECT_EQ(encode_ok(in, path("fresh.ac3"), {"--no-clobber"}), want);
}

TEST_F(Output, AReadOnlyOutputIsNotReplaced) {
  // As a user who owns the file. The superuser may write any file, so as
  // root the run is made by another user in a directory open to it.
  const bool root = geteuid() == 0;
#ifdef AC3ENC_EMULATED
  if (root) GTEST_SKIP() << "an emulated ac3enc cannot run as another user here";
#endif
  const uid_t user = 65534;
  if (root) {
    chmod(dir_.c_str(), 0755);
    fs::create_directory(path("ro"));
    chmod(path("ro").c_str(), 0777);
  } else {
    fs::create_directory(path("ro"));
  }
  const std::string in = file("ro/in.wav", pcm16_wav(music(3000, 2), 2, 48000));
  const std::string out = file("ro/out.ac3", {'o', 'l', 'd'});
  chmod(out.c_str(), 0444);
  if (root) {
    ASSERT_EQ(chown(out.c_str(), user, user), 0);
  }
  const auto as_user = [root, user] {
    if (root && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) _exit(99);
  };
  // The other user may not reach the build tree (a checkout in a private
  // directory), so it runs a copy of the binary from the open directory.
  std::string binary = AC3ENC_PATH;
  if (root) {
    binary = path("ac3enc");
    fs::copy_file(AC3ENC_PATH, binary);
    chmod(binary.c_str(), 0755);
  }
  RunResult r = clitest::run_with({binary, in, out}, as_user);
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find(out + ": is read-only"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(out), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(mode_of(out), 0444u);
  EXPECT_EQ(entries("ro"), (std::set<std::string>{"in.wav", "out.ac3"}));
}

// `ac3enc a.wav b.wav`, typed for two inputs, must not lose b.wav: an
// existing OUTPUT that ac3enc could read as audio is kept (status 2, a
// message that tells -o) unless -f is given; any other file is replaced.
TEST_F(Output, AnAudioFileIsNotReplacedWithoutForce) {
  const Bytes a = pcm16_wav(music(3000, 2), 2, 48000);
  const std::string in = file("a.wav", a);
  const Bytes want = encode_ok(in, path("want.ac3"));
  const Bytes b_wav = pcm16_wav(music(2000, 1), 1, 44100);
  const struct Case {
    const char *name;
    Bytes old;
    std::vector<std::string> flags;
    bool replaced;
  } cases[] = {
      {"b.wav", b_wav, {}, false},
      {"b.flac", containertest::flac(music(2000, 2), 2, 48000), {}, false},
      {"b.aiff", containertest::aiff(music(2000, 2), 2, 48000), {}, false},
      {"b.ac3", want, {}, true},
      {"b.txt", {'t', 'e', 'x', 't'}, {}, true},
      {"b.wav", b_wav, {"-f"}, true},
      {"b.wav", b_wav, {"--force"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.flags.empty() ? "" : " " + c.flags[0]));
    const std::string out = file(c.name, c.old);
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {in, out});
    RunResult r = enc(args);
    if (c.replaced) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(out), want);
    } else {
      EXPECT_EQ(r.status, 2) << r.err;
      ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
      EXPECT_NE(r.err.find(out + ": exists and is a"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("-o DIR"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("-f (--force)"), std::string::npos) << r.err;
      EXPECT_EQ(read_file(out), c.old);
    }
    EXPECT_EQ(read_file(in), a);
    fs::remove(out);
    EXPECT_EQ(entries(), (std::set<std::string>{"a.wav", "want.ac3"}));
  }
}

// The temporary name beside OUTPUT fits whatever OUTPUT's name is: names
// of 241 to 255 bytes (the temporary one 15 longer) could not be written.
TEST_F(Output, EveryLegalNameCanBeWritten) {
  const std::string in = file("in.wav", pcm16_wav(music(3000, 2), 2, 48000));
  const Bytes want = encode_ok(in, path("want.ac3"));
  fs::remove(path("want.ac3"));
  std::string cjk;  // 80 characters of 3 bytes
  for (int i = 0; i < 80; ++i) cjk += "\xE9\x9F\xB3";
  const struct {
    const char *name;
    std::string file;
  } cases[] = {
      {"240 bytes", std::string(236, 'a') + ".ac3"},
      {"241 bytes", std::string(237, 'a') + ".ac3"},
      {"254 bytes", std::string(250, 'a') + ".ac3"},
      {"255 bytes", std::string(251, 'a') + ".ac3"},
      {"80 CJK characters", cjk + ".ac3"},
      {"cut inside a character", "ab" + cjk + "cd.ac3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = enc({in, path(c.file)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path(c.file)), want);
    EXPECT_EQ(entries(), (std::set<std::string>{"in.wav", c.file}));
    fs::remove(path(c.file));
  }
  // One byte more is not a legal name, and the message says so.
  const std::string too_long = path(std::string(252, 'a') + ".ac3");
  RunResult r = enc({in, too_long});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;
  EXPECT_EQ(entries(), std::set<std::string>{"in.wav"});
}

// `ac3enc in.wav - | head -c 1000`: when the reader closes the pipe, the
// run ends quietly by SIGPIPE (status 141 in a shell), as a pipeline
// expects of its writers, with or without -q.
TEST_F(Output, AClosedPipeEndsTheRunQuietly) {
  const std::string in = file("in.wav", pcm16_wav(music(10 * 48000, 2), 2, 48000));
  for (const std::vector<std::string> &flags :
       {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
    SCOPED_TRACE(flags.empty() ? "" : flags[0]);
    std::vector<std::string> argv = {AC3ENC_PATH};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {in, "-"});
    int out[2], err[2];
    // The ends the test keeps are not inherited, or the pipe would stay open.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const int null_in = open("/dev/null", O_RDONLY);
    const pid_t pid = clitest::spawn(argv, null_in, out[1], err[1]);
    close(null_in);
    close(out[1]);
    close(err[1]);
    char buf[1000];
    size_t got = 0;
    for (ssize_t n; got < sizeof buf && (n = read(out[0], buf + got, sizeof buf - got)) > 0;)
      got += static_cast<size_t>(n);
    EXPECT_EQ(got, sizeof buf);
    close(out[0]);
    RunResult r = clitest::finish(pid, err[0]);
    EXPECT_EQ(r.signal, SIGPIPE) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Output, OutputsAreNamedAfterTheirInputs) {
  fs::create_directory(path("in"));
  const Bytes w = pcm16_wav(music(2000, 2), 2, 48000);
  // Input name -> output name; a name that is all extension is kept whole.
  const std::vector<std::pair<std::string, std::string>> names = {{".wav", ".wav.ac3"},
                                                                  {".hidden.wav", ".hidden.ac3"},
                                                                  {"a.b.wav", "a.b.ac3"},
                                                                  {"noext", "noext.ac3"}};
  std::vector<std::string> args = {"-o", path("new/sub")};  // created
  std::set<std::string> want;
  for (const auto &[in, out] : names) {
    args.push_back(file("in/" + in, w));
    want.insert(out);
  }
  RunResult r = enc(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(entries("new/sub"), want);

  // Without OUTPUT: NAME.ac3 beside the input.
  for (const auto &[in, out] : names) {
    SCOPED_TRACE(in);
    RunResult one = enc({path("in/" + in)});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(read_file(path("in/" + out)), read_file(path("new/sub/" + out)));
  }
  RunResult relative = shell("cd in && exec \"$AC3ENC\" -q a.b.wav");
  EXPECT_EQ(relative.status, 0) << relative.err;
  // Standard input has no name to go by.
  RunResult stdin_only = enc({"-"}, {path("in/a.b.wav"), "/dev/null"});
  EXPECT_EQ(stdin_only.status, 2);
  EXPECT_NE(stdin_only.err.find("standard input needs an OUTPUT"), std::string::npos)
      << stdin_only.err;
}

// Starts `argv` reading a pipe; returns its pid and the pipe's write end
// (which the child does not hold, so closing it ends the child's input).
std::pair<pid_t, int> start_on_pipe(const std::vector<std::string> &argv) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return {-1, -1};
  int null = open("/dev/null", O_WRONLY);
  pid_t pid = clitest::spawn(argv, p[0], null, null);
  close(null);
  close(p[0]);
  return {pid, p[1]};
}

bool write_all(int fd, const Bytes &b) {
  for (size_t at = 0; at < b.size();) {
    ssize_t n = write(fd, b.data() + at, b.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

TEST_F(Output, SignalsIgnoredByTheShellStayIgnored) {
  // nohup and `trap '' SIG` leave a signal ignored for the programs they
  // start: such a run must go on through that signal and finish. Without
  // them a hang-up ends the run, and no file is left.
  Fmt f;
  const Bytes head = wav({fmt_chunk(f), chunk("data", {}, 0)}, "RIFF", 0);
  const Bytes body = samples(music(96000, 2), 1, 16);
  const Bytes whole =
      encode_ok(file("whole.wav", pcm16_wav(music(96000, 2), 2, 48000)), path("whole.ac3"));
  const std::string cmd = "\"$AC3ENC\" - out.ac3";
  struct Case {
    const char *name;
    std::string script;
    int sig;
    bool survives;
  } cases[] = {
      {"nohup", "exec nohup " + cmd, SIGHUP, true},
      {"trap '' HUP", "trap '' HUP; exec " + cmd, SIGHUP, true},
      {"trap '' INT", "trap '' INT; exec " + cmd, SIGINT, true},
      {"trap '' HUP, then TERM", "trap '' HUP; exec " + cmd, SIGTERM, false},
      {"plain", "exec " + cmd, SIGHUP, false},
  };
  signal(SIGPIPE, SIG_IGN);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path("out.ac3"));
    auto [pid, feed] = start_on_pipe(
        {"/bin/sh", "-c", "cd '" + dir_ + "' && AC3ENC='" AC3ENC_PATH "'; " + c.script});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(write_all(feed, head + Bytes(body.begin(), body.begin() + 100000)));
    // Mid-way: the temporary file is there.
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
      for (const std::string &e : entries())
        started = started || e.find(".ac3enc-") != std::string::npos;
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started);
    kill(pid, c.sig);
    int ws = 0;
    if (c.survives) {
      // Give the signal time to arrive, then let the run finish.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      write_all(feed, Bytes(body.begin() + 100000, body.end()));
      close(feed);
      waitpid(pid, &ws, 0);
    } else {
      // The run waits for input until the signal ends it.
      waitpid(pid, &ws, 0);
      close(feed);
    }
    if (c.survives) {
      EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
      EXPECT_EQ(read_file(path("out.ac3")), whole);
    } else {
      EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == c.sig) << ws;
      EXPECT_FALSE(fs::exists(path("out.ac3")));
    }
    for (const std::string &e : entries()) EXPECT_EQ(e.find(".ac3enc-"), std::string::npos) << e;
  }
}

// A terminal is no place for audio, neither as standard input (which
// would wait for keys) nor as standard output: both are refused, status 2.
TEST_F(Output, ATerminalIsRefusedAsInputAndAsOutput) {
  const std::string in = file("in.wav", pcm16_wav(music(3000, 2), 2, 48000));
  const struct {
    const char *input, *output, *message;
  } cases[] = {
      {"-", "o.ac3", "standard input: is a terminal; redirect it from a file or a pipe"},
      {"in.wav", "-", "standard output: is a terminal; redirect it to a file or a pipe"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(20);  // a run that waits on the terminal ends by SIGALRM
      if (chdir(dir_.c_str()) != 0) _exit(126);
      execl(AC3ENC_PATH, AC3ENC_PATH, c.input, c.output, static_cast<char *>(nullptr));
      _exit(127);
    }
    std::string screen;
    char buf[1024];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
      screen.append(buf, static_cast<size_t>(n));
    int ws = 0;
    waitpid(pid, &ws, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 2) << ws << " " << screen;
    EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
    EXPECT_EQ(entries(), std::set<std::string>{"in.wav"});
  }
}

TEST_F(Output, BatchProgressNeverGoesBack) {
  // Three files into FIFOs that this test drains a piece at a time, waiting
  // for the progress line to be redrawn after each: the share done may only
  // grow, through the opening of each new file too.
  fs::create_directory(path("out"));
  std::vector<std::string> fifos;
  std::vector<std::string> argv = {AC3ENC_PATH, "-j", "1", "-b", "640", "-o", path("out")};
  for (int i = 0; i < 3; ++i) {
    const std::string name = "in" + std::to_string(i);
    argv.push_back(file(name + ".wav", pcm16_wav(music(120000, 2), 2, 48000)));
    fifos.push_back(path("out/" + name + ".ac3"));
    ASSERT_EQ(mkfifo(fifos.back().c_str(), 0600), 0);
  }
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  std::atomic<int> draws{0};
  std::atomic<bool> drained{false}, ended{false};
  std::thread drain([&] {
    std::vector<uint8_t> buf(1 << 16);
    for (const std::string &fifo : fifos) {
      int fd = open(fifo.c_str(), O_RDONLY);
      for (ssize_t n; fd >= 0 && (n = read(fd, buf.data(), buf.size())) > 0;) {
        const int seen = draws;
        for (int i = 0; i < 200 && draws == seen && !ended; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (fd >= 0) close(fd);
    }
    drained = true;
  });
  std::string screen;
  char buf[4096];
  const std::regex progress("files (\\d+)%");
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) {
    screen.append(buf, static_cast<size_t>(n));
    draws = static_cast<int>(std::distance(
        std::sregex_iterator(screen.begin(), screen.end(), progress), std::sregex_iterator()));
  }
  ended = true;
  int ws = 0;
  waitpid(pid, &ws, 0);
  close(master);
  // Should the run have ended early, open the FIFOs the drain waits on.
  for (int i = 0; i < 500 && !drained; ++i) {
    for (const std::string &fifo : fifos)
      if (int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  drain.join();
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << screen;
  std::vector<int> shares;
  for (auto it = std::sregex_iterator(screen.begin(), screen.end(), progress);
       it != std::sregex_iterator(); ++it)
    shares.push_back(std::stoi((*it)[1]));
  EXPECT_GE(shares.size(), 6u) << screen;
  for (size_t i = 1; i < shares.size(); ++i) EXPECT_GE(shares[i], shares[i - 1]) << screen;
  EXPECT_NE(screen.find("3 files: 3 encoded, 0 failed"), std::string::npos) << screen;
}

TEST_F(Output, OneOfEachAndASummaryThatFits80Columns) {
  file("one.wav", pcm16_wav(music(1000, 1), 1, 48000));
  RunResult one = shell("exec \"$AC3ENC\" -v one.wav one.ac3");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.err.find("1 channel of 16-bit"), std::string::npos) << one.err;
  EXPECT_NE(one.err.find("one.wav -> one.ac3: 1 frame, "), std::string::npos) << one.err;
  EXPECT_EQ(one.err.find("1 channels"), std::string::npos) << one.err;
  EXPECT_EQ(one.err.find("1 frames"), std::string::npos) << one.err;

  file("music.wav", pcm16_wav(music(10 * 48000, 2), 2, 48000));
  RunResult ten = shell("exec \"$AC3ENC\" music.wav music.ac3");
  ASSERT_EQ(ten.status, 0) << ten.err;
  ASSERT_EQ(lines(ten.err).size(), 1u) << ten.err;
  EXPECT_LE(lines(ten.err)[0].size(), 80u) << ten.err;
}

TEST_F(Output, AnInputWithoutSamplesIsAnError) {
  // An .ac3 file of 0 bytes is not a stream: no samples, no output.
  Fmt f;
  struct Case {
    const char *name;
    Bytes input;
    std::vector<std::string> args;
  } cases[] = {
      {"empty data chunk", wav({fmt_chunk(f), chunk("data", {})}), {}},
      {"streamed, nothing after the header",
       wav({fmt_chunk(f), chunk("data", {}, 0)}, "RIFF", 0),
       {}},
      {"empty raw input", {}, {"--raw", "--rate", "48000", "--channels", "2"}},
  };
  for (const Case &c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", OUTPUT exists" : ""));
      fs::remove(path("out.ac3"));
      if (existing) write_file(path("out.ac3"), {'o', 'l', 'd'});
      const std::string in = file("in.wav", c.input);
      std::vector<std::string> args = c.args;
      args.push_back(in);
      args.push_back(path("out.ac3"));
      RunResult r = enc(args);
      EXPECT_EQ(r.status, 1);
      ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
      EXPECT_NE(r.err.find(in + ": has no audio samples"), std::string::npos) << r.err;
      if (existing) {
        EXPECT_EQ(read_file(path("out.ac3")), (Bytes{'o', 'l', 'd'}));
      }
      EXPECT_EQ(entries().size(), existing ? 2u : 1u);
    }
  }
  RunResult piped =
      enc({"-", "-"}, {file("in.wav", wav({fmt_chunk(f), chunk("data", {})})), path("stdout")});
  EXPECT_EQ(piped.status, 1);
  EXPECT_TRUE(read_file(path("stdout")).empty());
}

}  // namespace
