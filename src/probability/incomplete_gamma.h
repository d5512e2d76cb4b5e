// The regularized incomplete gamma function
//   P(a, x) = 1/Gamma(a) * Integral_0^x t^(a-1) e^(-t) dt,   a > 0, x >= 0,
// and its complement Q(a, x) = 1 - P(a, x).
//
// gammp_s chooses the method: the power series (gser_s) for x < a + 1, the
// continued fraction for Q (gcf_s, modified Lentz) for x >= a + 1.  Both end
// with the prefactor exp(a ln x - x - ln Gamma(a)); its exponent is rounded
// to single precision first, and an exponent at or below -88.02899932861328
// gives exactly 0.  Every working quantity is a single-precision variable
// assigned from a double-precision evaluation.
//
// Failures end the run:
//   gammp_s: x < 0, a <= 0 or a NaN    -> assert2, tag "gammp_s args"
//   gser_s: no convergence in ITMAX (100) passes
//           -> nrerror "a too large, ITMAX too small in gser_s"
//   gcf_s:  likewise -> nrerror "a too large, ITMAX too small in gcf_s"
// The series fails once a exceeds about 360 with x just below a + 1; the
// continued fraction for a of several thousand just above x = a + 1.
#pragma once

namespace kelvaron {

// P(a, x).
float gammp_s(float a, float x);

// P(a, x) by the series; a > 0 and x >= 0 are not checked.  When gln is
// given and x != 0 it receives ln Gamma(a).
float gser_s(float a, float x, float* gln = nullptr);

// Q(a, x) by the continued fraction; as gser_s otherwise.
float gcf_s(float a, float x, float* gln = nullptr);

}  // namespace kelvaron
