#include "probability/student_t.h"

#include <cmath>
#include <limits>

namespace kelvaron {

namespace {

constexpr double kPi = 3.141592653589793238462643383279502884;

// ln(Gamma(a + 1/2) / Gamma(a)).
double log_gamma_ratio(double a) {
  if (a < 10.0) return std::lgamma(a + 0.5) - std::lgamma(a);
  // ln Gamma(z) = (z - 1/2) ln z - z + ln(2 pi)/2 + sum B_2k / (2k (2k-1) z^(2k-1));
  // the difference at z = a + 1/2 and z = a, with the leading terms
  // rearranged as a log1p(1/(2a)) - 1/2 + ln(a)/2.
  static constexpr double kC[] = {1.0 / 12.0,    -1.0 / 360.0, 1.0 / 1260.0,
                                  -1.0 / 1680.0, 1.0 / 1188.0, -691.0 / 360360.0};
  const double b = a + 0.5;
  double series = 0.0;
  double pa = 1.0 / a, pb = 1.0 / b;
  const double a2 = pa * pa, b2 = pb * pb;
  for (double c : kC) {
    series += c * (pb - pa);
    pa *= a2;
    pb *= b2;
  }
  return (a * std::log1p(0.5 / a) - 0.5) + 0.5 * std::log(a) + series;
}

// The continued fraction 1 / (1 + d1 / (1 + d2 / (1 + ...))) of I_x(a, b).
double beta_fraction(double x, double a, double b) {
  constexpr double kTiny = 1e-300;
  double f = kTiny, c = f, d = 0.0;
  for (int n = 1; n < 2000000; ++n) {
    double an = 1.0;
    if (n > 1) {
      const int k = n - 1;  // the index of d_k
      const double j = k / 2;
      if (k % 2 == 1) {
        an = -(a + j) * (a + b + j) * x / ((a + 2 * j) * (a + 2 * j + 1));
      } else {
        an = j * (b - j) * x / ((a + 2 * j - 1) * (a + 2 * j));
      }
    }
    d = 1.0 + an * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double delta = c * d;
    f *= delta;
    if (std::fabs(delta - 1.0) < 1e-16) break;
  }
  return f;
}

// The density of t.
double density(double t, double nu) {
  const double a = 0.5 * nu;
  return std::exp(log_gamma_ratio(a) - 0.5 * (nu + 1.0) * std::log1p(t * t / nu)) / std::sqrt(nu * kPi);
}

// The z with P(Z > z) = q for the standard normal Z, 0 < q < 0.5: Newton's
// method on ln Q(z), Q(z) = erfc(z / sqrt 2) / 2 (erfc keeps its relative
// accuracy far into the tail).
double normal_quantile(double q) {
  const double target = std::log(q);
  double z = std::sqrt(-2.0 * target);  // above the root
  for (int i = 0; i < 100; ++i) {
    const double tail = 0.5 * std::erfc(z / std::sqrt(2.0));
    const double step = (std::log(tail) - target) * tail / (std::exp(-0.5 * z * z) / std::sqrt(2.0 * kPi));
    z += step;
    if (std::fabs(step) <= 1e-16 * z) break;
  }
  return z;
}

// From 10^5 degrees of freedom on, the Cornish-Fisher expansion of t about
// the normal quantile z to the fourth power of 1/nu: its next term is below
// z^11 / nu^5, 1e-13 of t even at z = 12, where the continued fraction
// would need many thousands of terms whose roundings add up.
constexpr double kExpansionFrom = 1e5;

double expanded_quantile(double q, double nu) {
  const double z = normal_quantile(q);
  const double z2 = z * z;
  const double g1 = z * (z2 + 1.0) / 4.0;
  const double g2 = z * ((5.0 * z2 + 16.0) * z2 + 3.0) / 96.0;
  const double g3 = z * (((3.0 * z2 + 19.0) * z2 + 17.0) * z2 - 15.0) / 384.0;
  const double g4 = z * ((((79.0 * z2 + 776.0) * z2 + 1482.0) * z2 - 1920.0) * z2 - 945.0) / 92160.0;
  return z + (g1 + (g2 + (g3 + g4 / nu) / nu) / nu) / nu;
}

}  // namespace

double student_t_tail(double t, double nu) {
  if (!(t > 0.0)) return 0.5;
  if (std::isinf(t)) return 0.0;
  const double a = 0.5 * nu, b = 0.5;
  const double s = nu + t * t;
  const double x = nu / s, y = t * t / s;  // x + y = 1, each without cancellation
  // x^a (1 - x)^b R(a) / sqrt(pi), (1 - x)^(1/2) = t / sqrt(nu + t^2).
  const double front = std::exp(-a * std::log1p(t * t / nu) + log_gamma_ratio(a)) * (t / std::sqrt(s)) / std::sqrt(kPi);
  if (x < (a + 1.0) / (a + b + 2.0)) return 0.5 * front * beta_fraction(x, a, b) / a;
  return 0.5 * (1.0 - front * beta_fraction(y, b, a) / b);
}

double student_t_quantile(double q, double nu) {
  if (!(q < 0.5)) return 0.0;
  if (!(q > 0.0)) return std::numeric_limits<double>::infinity();
  if (nu >= kExpansionFrom) return expanded_quantile(q, nu);
  // A bracket [lo, hi] with Q(lo) >= q > Q(hi).
  double lo = 0.0, hi = 1.0;
  while (student_t_tail(hi, nu) >= q) {
    lo = hi;
    hi *= 4.0;
    if (std::isinf(hi)) return hi;
  }
  const double target = std::log(q);
  double t = 0.5 * (lo + hi);
  for (int i = 0; i < 400; ++i) {
    const double tail = student_t_tail(t, nu);
    if (tail >= q) {
      lo = t;
    } else {
      hi = t;
    }
    const double step = (std::log(tail) - target) * tail / density(t, nu);
    double next = t + step;
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (std::fabs(next - t) <= 1e-15 * t || hi - lo <= 4e-16 * hi) return next;
    t = next;
  }
  return t;
}

}  // namespace kelvaron
