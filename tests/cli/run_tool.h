// SPDX-License-Identifier: BSD-2-Clause
// Runs a program as a shell would, with standard input and output taken from
// or sent to files, and standard error captured.
#ifndef AC3ENC_TEST_RUN_TOOL_H
#define AC3ENC_TEST_RUN_TOOL_H

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

// A new private directory under $TMPDIR (or /tmp) whose name starts with
// stem, or "" when none can be made.
inline std::string make_scratch_dir(const std::string &stem) {
  const char *tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  return mkdtemp(templ.data()) ? templ : std::string();
}

struct RunResult {
  int status = -1;  // exit status, or -1 when killed
  int signal = 0;   // the signal that ended it
  std::string err;  // standard error
};

struct Redirect {
  std::string in = "/dev/null";   // file for standard input
  std::string out = "/dev/null";  // file for standard output
};

// In a child about to exec: the stop signals back to their defaults, as an
// interactive shell starts a command, whatever the test runner ignores
// (ac3enc keeps a signal ignored that it inherits ignored).
inline void default_stop_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
}

inline pid_t spawn(const std::vector<std::string> &argv, int in_fd, int out_fd, int err_fd) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    default_stop_signals();
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline RunResult finish(pid_t pid, int err_read) {
  RunResult r;
  char buf[4096];
  for (ssize_t n; (n = read(err_read, buf, sizeof buf)) > 0;)
    r.err.append(buf, static_cast<size_t>(n));
  close(err_read);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
  return r;
}

inline RunResult run(const std::vector<std::string> &argv, const Redirect &io = {}) {
  int in = open(io.in.c_str(), O_RDONLY);
  int out = open(io.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err[2];
  if (in < 0 || out < 0 || pipe(err) != 0) return {};
  pid_t pid = spawn(argv, in, out, err[1]);
  close(in);
  close(out);
  close(err[1]);
  return finish(pid, err[0]);
}

// Lines of a text, without their newlines.
inline std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    v.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return v;
}

}  // namespace clitest

#endif
