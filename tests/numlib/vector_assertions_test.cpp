// The vector checks assert_v and assert_eqn: what passes, and the line and
// stop text of each failure.
#include "numlib/vector_assertions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fatal_error.h"

namespace kelvaron {
namespace {

const std::string kAssertion = " nrerror: an assertion failed with this tag:";
const std::string kSize = " nrerror: an assert_eq failed with this tag:";

ArrayView<const logical> flags(const std::vector<logical>& v) { return view(v); }
ArrayView<const std::int32_t> sizes(const std::vector<std::int32_t>& v) { return view(v); }

using VectorAssertions = test::ThrowingErrorHandler;

TEST_F(VectorAssertions, AssertVCountsOnlyTheLowestBit) {
  // Elements are ANDed bitwise from 1: an empty vector passes, odd values
  // are true, and a non-zero even value is false.
  assert_v(flags({}), "t");
  assert_v(flags({1, 1, 1}), "t");
  assert_v(flags({3, 1, -1}), "t");
  EXPECT_FATAL_ERROR(assert_v(flags({1, 2, 1}), "even"), kAssertion + "even", "program terminated by assert_v");
}

TEST_F(VectorAssertions, AssertVLooksOnlyAtTheViewsElements) {
  // Every other element of (1, 0, 1, 0, 1): the zeros are not in the view.
  std::vector<logical> v = {1, 0, 1, 0, 1};
  assert_v(strided(v, 1, 3, 2), "t");
  EXPECT_FATAL_ERROR(assert_v(strided(v, 2, 2, 2), "odd ones"), kAssertion + "odd ones",
                     "program terminated by assert_v");
}

TEST_F(VectorAssertions, AssertEqnReturnsTheAgreedSize) {
  EXPECT_EQ(assert_eqn(sizes({9}), "t"), 9);
  EXPECT_EQ(assert_eqn(sizes({4, 4, 4, 4}), "t"), 4);
}

TEST_F(VectorAssertions, EveryFailureCarriesItsLineAndStopText) {
  const struct {
    const char* name;
    std::function<void()> call;
    std::string line, stop_text;
  } cases[] = {
      {"assert_v last", [] { assert_v(flags({1, 1, 0}), "v"); }, kAssertion + "v", "program terminated by assert_v"},
      {"assert_v first", [] { assert_v(flags({0, 1, 1}), "v"); }, kAssertion + "v", "program terminated by assert_v"},
      {"assert_eqn", [] { assert_eqn(sizes({4, 4, 5}), "eqn"); }, kSize + "eqn", "program terminated by assert_eqn"},
      {"assert_eqn first", [] { assert_eqn(sizes({4, 5}), "eqn"); }, kSize + "eqn", "program terminated by assert_eqn"},
      // An empty vector has no first size to agree on.
      {"assert_eqn empty", [] { assert_eqn(sizes({}), "no sizes"); }, kSize + "no sizes",
       "program terminated by assert_eqn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FATAL_ERROR(c.call(), c.line, c.stop_text);
  }
}

}  // namespace
}  // namespace kelvaron
