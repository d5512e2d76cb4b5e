// ln Gamma(x) for x > 0: the Lanczos approximation with offset 5 and six
// correction terms,
//   ln Gamma(x) = (x + 0.5) ln(x + 5.5) - (x + 5.5) + ln(s S / x),
//   S = c0 + sum_{k=1..6} c_k / (x + k),
// evaluated in double precision from the single-precision argument and
// rounded to single precision once, at the end.  Accurate to single
// precision; overflows to +Inf above about 4e36.
//
// Reference: C. Lanczos, "A precision approximation of the gamma function",
// SIAM J. Numer. Anal. Ser. B 1 (1964) 86-96 (the form
// Gamma(x + 1) = (x + g + 1/2)^(x + 1/2) e^-(x + g + 1/2) sqrt(2 pi) S, here
// with g = 5 and six terms).
#pragma once

#include <vector>

#include "numlib/array_view.h"

namespace kelvaron {

// ln Gamma(x), x > 0.
// Fails (ends the run): x not > 0 (zero, negative or NaN) -> assert1, tag
// "gammln_s arg".
float gammln_s(float x);

// The same under a name that says what it computes (gammln_s is the one the
// library's documentation and stop texts use, and stays).
inline float log_gamma(float x) { return gammln_s(x); }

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
