// The vector checks of the numerical library.  A failure ends as the scalar
// checks of base/assertions.h do, with the same two lines:
//   assert_v:    " nrerror: an assertion failed with this tag:" + tag,
//                "program terminated by assert_v"
//   assert_eqn:  " nrerror: an assert_eq failed with this tag:" + tag,
//                "program terminated by assert_eqn"
#pragma once

#include <cstdint>
#include <string_view>

#include "base/logical.h"
#include "numlib/array_view.h"

namespace kelvaron {

// Every element must be true, where an element counts as true only when its
// lowest bit is set (the elements are combined by a bitwise AND starting
// from 1).  An empty vector passes.
void assert_v(ArrayView<const logical> n, std::string_view tag);

// Every element must equal the first; returns it.  An empty vector has no
// agreed size and fails the check with the caller's tag.
std::int32_t assert_eqn(ArrayView<const std::int32_t> nn, std::string_view tag);

}  // namespace kelvaron
