// Assertions, size checks and nrerror: what passes, what each failure
// writes (one standard-output line, one stop text) and the exit status.
#include "base/assertions.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/numerical_stop.h"

namespace kelvaron {
namespace {

const std::string kAssertion = " nrerror: an assertion failed with this tag:";
const std::string kSize = " nrerror: an assert_eq failed with this tag:";

ArrayView<const logical> flags(const std::vector<logical>& v) { return view(v); }
ArrayView<const std::int32_t> sizes(const std::vector<std::int32_t>& v) { return view(v); }

TEST(Assertions, PassWhenEveryConditionIsNonZero) {
  // Any non-zero value is true for assert1..assert4.
  assert1(1, "t");
  assert1(-7, "t");
  assert2(1, 2, "t");
  assert3(1, 1, 0x100, "t");
  assert4(1, 1, 1, -1, "t");
}

TEST(Assertions, AssertVCountsOnlyTheLowestBit) {
  // Elements are ANDed bitwise from 1: an empty vector passes, odd values
  // are true, and a non-zero even value is false.
  assert_v(flags({}), "t");
  assert_v(flags({1, 1, 1}), "t");
  assert_v(flags({3, 1, -1}), "t");
  EXPECT_NUMERICAL_STOP(assert_v(flags({1, 2, 1}), "even"), kAssertion + "even", "program terminated by assert_v");
}

TEST(Assertions, AssertVLooksOnlyAtTheViewsElements) {
  // Every other element of (1, 0, 1, 0, 1): the zeros are not in the view.
  std::vector<logical> v = {1, 0, 1, 0, 1};
  assert_v(strided(v, 1, 3, 2), "t");
  EXPECT_NUMERICAL_STOP(assert_v(strided(v, 2, 2, 2), "odd ones"), kAssertion + "odd ones",
                        "program terminated by assert_v");
}

TEST(Assertions, SizeChecksReturnTheAgreedSize) {
  EXPECT_EQ(assert_eq2(5, 5, "t"), 5);
  EXPECT_EQ(assert_eq3(3, 3, 3, "t"), 3);
  EXPECT_EQ(assert_eq4(0, 0, 0, 0, "t"), 0);
  EXPECT_EQ(assert_eqn(sizes({9}), "t"), 9);
  EXPECT_EQ(assert_eqn(sizes({4, 4, 4, 4}), "t"), 4);
}

struct StopCase {
  const char* name;
  std::function<void()> call;
  std::string line;       // standard output
  std::string stop_text;  // standard error
};

TEST(Assertions, EveryFailureWritesItsLineAndStopText) {
  const std::vector<StopCase> cases = {
      // The example of the line format: 56 characters.
      {"assert1", [] { assert1(0, "gammln_s arg"); }, kAssertion + "gammln_s arg", "program terminated by assert1"},
      {"assert2 first", [] { assert2(0, 1, "gammp_s args"); }, kAssertion + "gammp_s args",
       "program terminated by assert2"},
      {"assert2 second", [] { assert2(1, 0, "gammp_s args"); }, kAssertion + "gammp_s args",
       "program terminated by assert2"},
      {"assert3", [] { assert3(1, 1, 0, "three"); }, kAssertion + "three", "program terminated by assert3"},
      {"assert4", [] { assert4(1, 1, 1, 0, "four"); }, kAssertion + "four", "program terminated by assert4"},
      {"assert_v last", [] { assert_v(flags({1, 1, 0}), "v"); }, kAssertion + "v", "program terminated by assert_v"},
      {"assert_v first", [] { assert_v(flags({0, 1, 1}), "v"); }, kAssertion + "v", "program terminated by assert_v"},
      {"assert_eq2", [] { assert_eq2(5, 6, "caller"); }, kSize + "caller", "program terminated by assert_eq2"},
      {"assert_eq3 last", [] { assert_eq3(3, 3, 4, "eq3"); }, kSize + "eq3", "program terminated by assert_eq3"},
      {"assert_eq3 first", [] { assert_eq3(4, 3, 3, "eq3"); }, kSize + "eq3", "program terminated by assert_eq3"},
      {"assert_eq4", [] { assert_eq4(2, 2, 2, 3, "eq4"); }, kSize + "eq4", "program terminated by assert_eq4"},
      {"assert_eqn", [] { assert_eqn(sizes({4, 4, 5}), "eqn"); }, kSize + "eqn", "program terminated by assert_eqn"},
      // An empty vector has no first size to agree on.
      {"assert_eqn empty", [] { assert_eqn(sizes({}), "no sizes"); }, kSize + "no sizes",
       "program terminated by assert_eqn"},
      // Trailing blanks of a tag are printed; no blank is inserted before it.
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
      {"assert_eqn", [] { assert_eqn(sizes({4, 5}), "eqn"); }, kSize + "eqn", "program terminated by assert_eqn"},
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
