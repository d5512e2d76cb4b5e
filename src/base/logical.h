// The library's logical type, shared by the checks, the records and the
// array routines.
#pragma once

#include <cstdint>

namespace kelvaron {

// Logical values are 4-byte integers: 0 is false, 1 is true.
using logical = std::int32_t;

}  // namespace kelvaron
