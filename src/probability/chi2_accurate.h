// Accurate chi-square quantile and incomplete gamma function, in double
// precision throughout, for the cases the single-precision search of
// chi2_quantile.h cannot answer or answers too coarsely (tiny tails, very
// many degrees of freedom).
//
// Accuracy, measured against mpmath at 40 digits (tests/probability/
// chi2_accurate_test.cpp, 840 quantiles): relative error of the quantile at
// most 7.3e-11 (nu = 1000, lower tail 1e-300; 5.8e-11 for tails from 2^-150
// up), within the 1e-8 promised, for nu from 2 to 1e8 and tail
// probabilities from 1e-300 to 0.5 on either side.  Time: 0.3 to 0.9 us a
// quantile (BM_chi2_quantile_accurate in bench/micro_bench.cpp).
//
// Method (chi2_accurate.cpp gives the details):
//   P and Q by the power series for x < a + 1 and the continued fraction
//   for Q otherwise, both scaled by x^a e^-x / Gamma(a) computed from
//   Stirling's series without forming a ln x or ln Gamma(a) apart; for
//   a >= 500 (nu >= 1000) Temme's uniform asymptotic expansion with two
//   terms.
//   The quantile: a Wilson-Hilferty start, then Halley steps on the log of
//   the smaller tail as a function of ln x.
//
// References:
//   Abramowitz & Stegun (1964): 6.1.40/6.1.41 (Stirling's series), 6.5.29
//   and 6.5.31 (series and continued fraction), 26.2.23 (normal quantile,
//   for the start), 26.4.17 (Wilson-Hilferty).
//   The continued fraction by the modified Lentz method (W. J. Lentz,
//   Applied Optics 15 (1976) 668; Thompson & Barnett, J. Comput. Phys. 64
//   (1986) 490).
//   N. M. Temme, "The asymptotic expansion of the incomplete gamma
//   functions", SIAM J. Math. Anal. 10 (1979) 757; NIST DLMF 8.12.
#pragma once

namespace kelvaron {

// Both tails of the regularized incomplete gamma function at (a, x): p =
// P(a, x), q = Q(a, x).  The tail on x's side (P for x below about a, Q
// above) is computed directly and the other as 1 minus it, so a small tail
// keeps its relative accuracy.
struct GammaTails {
  double p, q;
};

// a > 0, x >= 0.  x = 0 gives {0, 1}, x = +Inf {1, 0}; a <= 0, x < 0 or a
// NaN give {NaN, NaN}.  Never ends the run.
GammaTails gamma_tails(double a, double x);

// The x with P(nu/2, x/2) = p and Q(nu/2, x/2) = q, where p is the
// lower-tail and q the upper-tail probability, p + q = 1 as far as the
// caller can tell.  The smaller of the two is the one used, so a small tail
// is passed as itself (alpha/2), never as 1 minus the other.
// nu > 0, p >= 0, q >= 0, the smaller one at least 1e-300 for the stated
// accuracy.  The smaller tail 0 gives 0 (p) or +Inf (q); nu <= 0, a
// negative or NaN argument gives NaN.  Never ends the run.
double chi2_quantile_accurate(double nu, double p, double q);

}  // namespace kelvaron
