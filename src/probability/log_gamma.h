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
//
// The vector form gammln_v is in numlib/log_gamma_vector.h.
#pragma once

namespace kelvaron {

// ln Gamma(x), x > 0.
// Fails (ends the run): x not > 0 (zero, negative or NaN) -> assert1, tag
// "gammln_s arg".
float gammln_s(float x);

// The same under a name that says what it computes (gammln_s is the one the
// library's documentation and stop texts use, and stays).
inline float log_gamma(float x) { return gammln_s(x); }

}  // namespace kelvaron
