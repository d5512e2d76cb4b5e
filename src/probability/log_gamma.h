// ln Gamma(x) for x > 0: the Lanczos approximation with offset 5 and six
// correction terms,
//   ln Gamma(x) = (x + 0.5) ln(x + 5.5) - (x + 5.5) + ln(s S / x),
//   S = c0 + sum_{k=1..6} c_k / (x + k),
// evaluated in double precision from the single-precision argument and
// rounded to single precision once, at the end.  Accurate to single
// precision; overflows to +Inf above about 4e36.
//
// Fails (ends the run) through assert1 with the tag "gammln_s arg" when x is
// not > 0 (zero, negative or NaN).
#pragma once

namespace kelvaron {

float gammln_s(float x);

}  // namespace kelvaron
