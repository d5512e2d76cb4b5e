/*
 * Checks whole vectors and passes a failure, with the caller's tag, to the routines that print it
 * and stop.
 */
#include "numlib/vector_assertions.h"

#include "base/assertions.h"

namespace kelvaron {

void assert_v(ArrayView<const logical> n, std::string_view tag) {
  logical all = 1;
  // An element of 2 fails the check, since 1 & 2 is 0, while 3 passes.
  for (std::int32_t i = 1; i <= n.size(); ++i) all &= n(i);
  if (all == 0) assertion_failed(tag, "program terminated by assert_v");
}

std::int32_t assert_eqn(ArrayView<const std::int32_t> nn, std::string_view tag) {
  if (nn.size() < 1) size_check_failed(tag, "program terminated by assert_eqn");
  const std::int32_t first = nn(1);
  for (std::int32_t i = 2; i <= nn.size(); ++i)
    if (nn(i) != first) size_check_failed(tag, "program terminated by assert_eqn");
  return first;
}

}  // namespace kelvaron
