// True stops of the process, with the library's default error handler, in
// a child: GoogleTest death tests of the stop itself, and a call that might
// never end run with a time limit.  (Most tests of a failure's texts throw
// instead, in the test's own process: fatal_error.h.)
//
// The stops write one line to standard output and the stop text to standard
// error, then exit with status 1.  Death tests see only standard error, so
// the statement runs with standard output joined to it, and the whole of
// what the child wrote is compared with the two lines.  Either way the child
// puts the default handler back first, whatever handler the test installed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/assertions.h"

// Expects `statement` to end the process with status 1, writing exactly
// `line` (standard output) and `stop_text` (standard error), each with a line
// end.
#define EXPECT_NUMERICAL_STOP(statement, line, stop_text)                                          \
  EXPECT_EXIT(                                                                                      \
      {                                                                                             \
        ::kelvaron::set_error_handler(nullptr);                                                     \
        std::fflush(stdout);                                                                        \
        dup2(2, 1);                                                                                 \
        statement;                                                                                  \
      },                                                                                            \
      ::testing::ExitedWithCode(1), ::testing::Eq(std::string(line) + "\n" + std::string(stop_text) + "\n"))

namespace kelvaron::test {

// How a call run in a child process ended.
struct Ending {
  enum How { returned, stopped, hung, crashed } how = crashed;
  float value = 0.0f;  // the returned value, when it returned
  std::string output;  // what the child wrote to standard output and error
};

// Runs `body` in a child process that is killed after `seconds`, so a call
// that would never end shows up as `hung` instead of blocking the test.
inline Ending run_bounded(const std::function<float()>& body, unsigned seconds) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Buffered output would otherwise be written once more by the child.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    set_error_handler(nullptr);
    alarm(seconds);
    const float v = body();
    std::fflush(stdout);
    std::printf("returned %a\n", static_cast<double>(v));
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  Ending end;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) end.output.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    end.how = WTERMSIG(status) == SIGALRM ? Ending::hung : Ending::crashed;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    const auto at = end.output.rfind("returned ");
    if (at != std::string::npos) {
      end.how = Ending::returned;
      end.value = std::strtof(end.output.c_str() + at + 9, nullptr);
    }
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
    end.how = Ending::stopped;
  }
  return end;
}

}  // namespace kelvaron::test
