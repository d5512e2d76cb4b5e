// Student's t distribution in double precision: the upper tail and the
// quantile, for whole degrees of freedom.
//
// The tail of t > 0 with nu degrees of freedom is Q = I_x(nu/2, 1/2) / 2,
// x = nu / (nu + t^2), I the regularized incomplete beta function.  I is
// taken from its continued fraction (DLMF 8.17.22), evaluated by Lentz's
// method, where x < (a + 1) / (a + b + 2), and as 1 - I_{1-x}(b, a)
// otherwise, where the fraction converges fast and the tail is not small.
// The prefactor x^a (1-x)^b / B(a, b) is formed without large logarithms
// that cancel: x^a = exp(-(nu/2) log1p(t^2/nu)), (1-x)^(1/2) = t / sqrt(nu
// + t^2), and 1 / B(a, 1/2) = R(a) / sqrt(pi) with R(a) = Gamma(a + 1/2) /
// Gamma(a), whose logarithm comes from the difference of two Stirling
// series for a >= 10 (so no log-gamma of a large argument enters) and from
// lgamma below.  The quantile solves ln Q(t) = ln q by Newton's method on
// the logarithm of the tail (d ln Q / dt = -f(t) / Q(t), f the density),
// kept inside a bracket that bisection narrows wherever a step leaves it.
// From nu = 10^5 on, where the fraction needs thousands of terms, the
// quantile is the Cornish-Fisher expansion about the normal quantile to
// 1/nu^4 instead (student_t.cpp).  Measured against mpmath
// (tests/probability/student_t_mpmath.py): within 1e-11 relative for nu
// from 1 to 10^9 and tails from 1e-30 to 0.4999.
#pragma once

namespace kelvaron {

// P(T > t) for t >= 0 and nu >= 1.
double student_t_tail(double t, double nu);

// The t with P(T > t) = q, for 0 < q <= 0.5 and nu >= 1 (0 at q = 0.5).
double student_t_quantile(double q, double nu);

}  // namespace kelvaron
