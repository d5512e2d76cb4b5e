// Assertions, size checks and nrerror: what passes, the two texts of each
// failure (the standard-output line and the stop text), and the default
// handler's stop: the line, the stop text and exit status 1.
#include "base/assertions.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fatal_error.h"
#include "support/numerical_stop.h"

namespace kelvaron {
namespace {

const std::string kAssertion = " nrerror: an assertion failed with this tag:";
const std::string kSize = " nrerror: an assert_eq failed with this tag:";

using Assertions = test::ThrowingErrorHandler;

TEST_F(Assertions, PassWhenEveryConditionIsNonZero) {
  // Any non-zero value is true for assert1..assert4.
  assert1(1, "t");
  assert1(-7, "t");
  assert2(1, 2, "t");
  assert3(1, 1, 0x100, "t");
  assert4(1, 1, 1, -1, "t");
}

TEST_F(Assertions, SizeChecksReturnTheAgreedSize) {
  EXPECT_EQ(assert_eq2(5, 5, "t"), 5);
  EXPECT_EQ(assert_eq3(3, 3, 3, "t"), 3);
  EXPECT_EQ(assert_eq4(0, 0, 0, 0, "t"), 0);
}

struct StopCase {
  const char* name;
  std::function<void()> call;
  std::string line;       // standard output
  std::string stop_text;  // standard error
};

TEST_F(Assertions, EveryFailureCarriesItsLineAndStopText) {
  const std::vector<StopCase> cases = {
      // The example of the line format: 56 characters.
      {"assert1", [] { assert1(0, "gammln_s arg"); }, kAssertion + "gammln_s arg", "program terminated by assert1"},
      {"assert2 first", [] { assert2(0, 1, "gammp_s args"); }, kAssertion + "gammp_s args",
       "program terminated by assert2"},
      {"assert2 second", [] { assert2(1, 0, "gammp_s args"); }, kAssertion + "gammp_s args",
       "program terminated by assert2"},
      {"assert3", [] { assert3(1, 1, 0, "three"); }, kAssertion + "three", "program terminated by assert3"},
      {"assert4", [] { assert4(1, 1, 1, 0, "four"); }, kAssertion + "four", "program terminated by assert4"},
      {"assert_eq2", [] { assert_eq2(5, 6, "caller"); }, kSize + "caller", "program terminated by assert_eq2"},
      {"assert_eq3 last", [] { assert_eq3(3, 3, 4, "eq3"); }, kSize + "eq3", "program terminated by assert_eq3"},
      {"assert_eq3 first", [] { assert_eq3(4, 3, 3, "eq3"); }, kSize + "eq3", "program terminated by assert_eq3"},
      {"assert_eq4", [] { assert_eq4(2, 2, 2, 3, "eq4"); }, kSize + "eq4", "program terminated by assert_eq4"},
      // The forms the checks kept elsewhere end through.
      {"assertion_failed", [] { assertion_failed("v", "program terminated by assert_v"); }, kAssertion + "v",
       "program terminated by assert_v"},
      {"size_check_failed", [] { size_check_failed("eqn", "program terminated by assert_eqn"); }, kSize + "eqn",
       "program terminated by assert_eqn"},
      // Trailing blanks of a tag are printed; no blank is inserted before it.
      {"trailing blanks", [] { assert1(0, "tag  "); }, kAssertion + "tag  ", "program terminated by assert1"},
      {"nrerror", [] { nrerror("a too large, ITMAX too small in gser_s"); },
       " nrerror: a too large, ITMAX too small in gser_s", "program terminated by nrerror"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FATAL_ERROR(c.call(), c.line, c.stop_text);
  }
}

// The default handler, as the program has it: the line on standard output
// first, then the stop text on standard error, each with a line end, and
// exit status 1.
TEST(DefaultErrorHandlerDeathTest, WritesTheLineThenTheStopTextAndExitsWithOne) {
  const std::vector<StopCase> cases = {
      {"assert1", [] { assert1(0, "gammln_s arg"); }, kAssertion + "gammln_s arg", "program terminated by assert1"},
      {"assert_eq2", [] { assert_eq2(5, 6, "caller"); }, kSize + "caller", "program terminated by assert_eq2"},
      {"trailing blanks", [] { assert1(0, "tag  "); }, kAssertion + "tag  ", "program terminated by assert1"},
      {"nrerror", [] { nrerror("a too large, ITMAX too small in gser_s"); },
       " nrerror: a too large, ITMAX too small in gser_s", "program terminated by nrerror"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NUMERICAL_STOP(c.call(), c.line, c.stop_text);
  }
}

// A handler that raises, as an embedding program's would: the failure's two
// texts reach it apart, and nothing is written.
struct Raised : std::runtime_error {
  std::string line;
  Raised(const FatalError& e) : std::runtime_error(e.stop_text), line(e.line) {}
};
void raise(const FatalError& e) { throw Raised(e); }

TEST(ErrorHandler, AThrowingHandlerRaisesWithTheTexts) {
  ASSERT_EQ(set_error_handler(raise), nullptr) << "the default is in place at the start";
  const struct {
    const char* name;
    std::function<void()> call;
    std::string line, stop_text;
  } cases[] = {
      {"nrerror", [] { nrerror("a too large, ITMAX too small in gcf_s"); },
       " nrerror: a too large, ITMAX too small in gcf_s", "program terminated by nrerror"},
      {"assert2", [] { assert2(1, 0, "gammp_s args"); }, kAssertion + "gammp_s args",
       "program terminated by assert2"},
      {"assert_eq3", [] { assert_eq3(4, 4, 5, "eq3"); }, kSize + "eq3", "program terminated by assert_eq3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
      c.call();
      ADD_FAILURE() << "returned";
    } catch (const Raised& e) {
      EXPECT_EQ(e.line, c.line);
      EXPECT_EQ(e.what(), c.stop_text);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // A passing check does not call the handler; the previous one comes back.
  assert1(1, "t");
  EXPECT_EQ(set_error_handler(nullptr), &raise);
}

// A handler that returns is followed by the default stop.
void ignore(const FatalError&) {}

TEST(ErrorHandler, AHandlerThatReturnsIsFollowedByTheDefault) {
  EXPECT_NUMERICAL_STOP(
                        {
                        set_error_handler(ignore);
                        nrerror("x");
                        },
                        " nrerror: x", "program terminated by nrerror");
}

}  // namespace
}  // namespace kelvaron
