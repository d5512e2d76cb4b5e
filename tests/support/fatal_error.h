// The library's fatal failures checked in the test's own process: the
// fixture installs an error handler that throws the FatalError, and
// EXPECT_FATAL_ERROR compares its two texts with the line the default
// handler would write to standard output and the stop text it would write
// to standard error.  What the default handler makes of them (the two
// streams and exit status 1) is checked by the few true stops of the
// process, which run in a child (numerical_stop.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/assertions.h"

namespace kelvaron::test {

[[noreturn]] inline void throw_fatal_error(const FatalError& error) { throw error; }

class ThrowingErrorHandler : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = set_error_handler(throw_fatal_error); }
  void TearDown() override { set_error_handler(previous_); }

 private:
  ErrorHandler previous_ = nullptr;
};

// The failure `call` raised through the handler; nullopt when it returned.
inline std::optional<FatalError> fatal_error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const FatalError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace kelvaron::test

// Expects `statement` to end in a fatal failure with exactly `line` and
// `stop_text` (each without its line end).  Needs the throwing handler.
#define EXPECT_FATAL_ERROR(statement, expected_line, expected_stop_text)                                  \
  do {                                                                                                    \
    const std::optional<::kelvaron::FatalError> fatal_error_ = ::kelvaron::test::fatal_error_of([&] { \
      static_cast<void>(statement);                                                                       \
    });                                                                                                   \
    if (!fatal_error_) {                                                                                  \
      ADD_FAILURE() << #statement " returned";                                                            \
    } else {                                                                                              \
      EXPECT_EQ(fatal_error_->line, std::string(expected_line));                                          \
      EXPECT_EQ(fatal_error_->stop_text, std::string(expected_stop_text));                                \
    }                                                                                                     \
  } while (false)
