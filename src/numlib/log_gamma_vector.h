// ln Gamma over a vector: the vector form of gammln_s (probability/
// log_gamma.h), with the same Lanczos sum and constants.
#pragma once

#include <vector>

#include "numlib/array_view.h"

namespace kelvaron {

// ln Gamma(xs_i) for every element, as a new contiguous vector.  An empty
// view gives an empty vector; otherwise one assert1 with the tag
// "gammln_v arg" checks that every element is > 0, so a single bad element
// ends the run before anything is computed.  The series is accumulated from
// c0 upwards (c0 + c1/(x+1) + ...), where gammln_s adds c0 last, so the two
// forms can differ in the last bit of the result.  Over all positive floats
// that happens at three arguments: 0x1.efbf36p-1, 1 (gammln_s gives -2^-51,
// gammln_v exactly 0) and 0x1.405caep+0.
std::vector<float> gammln_v(ArrayView<const float> xs);

}  // namespace kelvaron
