// Checking a numerical stop byte for byte inside a GoogleTest death test.
//
// The stops write one line to standard output and the stop text to standard
// error, then exit with status 1.  Death tests see only standard error, so
// the statement runs with standard output joined to it, and the whole of
// what the child wrote is matched against the two lines, anchored at both
// ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace kelvaron::test {

// A POSIX extended regular expression matching exactly `text`.
inline std::string exact_regex(const std::string& text) {
  std::string re = "^";
  for (char c : text) {
    if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re + "$";
}

// The whole output of a stop: the standard-output line, then the stop text.
inline std::string stop_output(const std::string& line, const std::string& stop_text) {
  return exact_regex(line + "\n" + stop_text + "\n");
}

}  // namespace kelvaron::test

// Expects `statement` to end the process with status 1, writing exactly
// `line` (standard output) and `stop_text` (standard error), each with a line
// end.
#define EXPECT_NUMERICAL_STOP(statement, line, stop_text)                                          \
  EXPECT_EXIT(                                                                                      \
      {                                                                                             \
        std::fflush(stdout);                                                                        \
        dup2(2, 1);                                                                                 \
        statement;                                                                                  \
      },                                                                                            \
      ::testing::ExitedWithCode(1), ::kelvaron::test::stop_output(line, stop_text))
