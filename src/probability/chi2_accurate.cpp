// Regions of gamma_tails, for a > 0 and x > 0:
//   a >= kTemmeFrom: Temme's expansion
//       Q(a, x) = erfc(eta sqrt(a/2)) / 2 + R,
//       R = e^(-a eta^2/2) / sqrt(2 pi a) (c0(eta) + c1(eta)/a + ...),
//       lambda = x/a, eta^2/2 = lambda - 1 - ln lambda, eta of the sign of
//       lambda - 1,
//       c0 = 1/(lambda - 1) - 1/eta,
//       c1 = 1/eta^3 - 1/(lambda - 1)^3 - 1/(lambda - 1)^2 - 1/(12 (lambda - 1)),
//     with their Taylor series -1/3 + eta/12 - 2 eta^2/135 + eta^3/864 and
//     -1/540 - eta/288 where |eta| < 1e-3 and the closed forms cancel.
//     The first term left out, c2/a^2 with |c2| < 0.01 on the range used,
//     moves the quantile by about c2/a^3 relative: below 1e-10 from 500 on.
//   x < a + 1: the series P = F/a * sum_n x^n / ((a+1)...(a+n)),
//   otherwise the continued fraction Q = F / (x+1-a - 1(1-a)/(x+3-a - ...)),
//     both with F = x^a e^-x / Gamma(a), which needs O(sqrt a) terms near
//     x = a: at most a few hundred below 500.
// F is formed as exp(-a D(mu)) sqrt(a / (2 pi)) / exp(s(a)) with mu = x/a - 1,
// D(mu) = mu - ln(1 + mu) and s(a) = ln Gamma(a) - (a - 1/2) ln a + a -
// ln sqrt(2 pi) (Stirling's series from a = 10 on), so that a ln x and
// ln Gamma(a), both large, are never subtracted.  For |mu| < 1/2, D comes
// from r = mu / (2 + mu) = (x - a)/(x + a):
//   D = 2 r^2 / (1 - r) - 2 r^3 (1/3 + r^2/5 + r^4/7 + ...),
// which has no cancellation (|r| < 1/3).
//
// The quantile: with u = ln(x/2) and T the smaller tail, g(u) = ln T(e^u)
// is concave in u (ln X of a gamma variable has a log-concave density, and
// so have both of its tail functions), which makes Newton's method on g
// converge from any start, after at most one step past the root; Halley's
// correction uses g'' = g' (a - h - g') for the lower tail (its negative
// form for the upper one), h = x/2, both from g' = F/T.
#include "probability/chi2_accurate.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace kelvaron {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// From here on Temme's expansion; below, series and continued fraction.
constexpr double kTemmeFrom = 500.0;
constexpr int kMaxTerms = 100000;  // never reached below kTemmeFrom
constexpr double kLnSqrt2Pi = 0.91893853320467274178;  // ln sqrt(2 pi), A&S 6.1.41

// s(a) = ln Gamma(a) - ((a - 1/2) ln a - a + ln sqrt(2 pi)).  From a = 10
// on, Stirling's series (A&S 6.1.41, B_2k / (2k (2k-1) a^(2k-1))); the term
// after the last one kept is below 1e-16 there.  Below, from lgamma, whose
// value there is small enough for its absolute error to stay near 1e-15.
double stirling_rest(double a) {
  if (a >= 10.0) {
    const double r = 1.0 / a;
    const double r2 = r * r;
    return r * (1.0 / 12 - r2 * (1.0 / 360 - r2 * (1.0 / 1260 - r2 * (1.0 / 1680 - r2 * (1.0 / 1188 - r2 * (691.0 / 360360 - r2 / 156))))));
  }
  return std::lgamma(a) - ((a - 0.5) * std::log(a) - a + kLnSqrt2Pi);
}

// D = mu - ln(1 + mu), mu = x/a - 1.
double deviance(double a, double x) {
  const double d = x - a;
  if (std::fabs(d) < 0.5 * a) {
    const double r = d / (x + a);
    const double r2 = r * r;
    double sum = 0.0;
    for (int k = 39; k >= 3; k -= 2) sum = 1.0 / k + r2 * sum;  // |r| < 1/3: 19 terms reach 1e-18
    return 2.0 * r2 / (1.0 - r) - 2.0 * r2 * r * sum;
  }
  const double ratio = x / a;
  return (ratio - 1.0) - std::log(ratio);
}

// ln F, F = x^a e^-x / Gamma(a).
double log_prefactor(double a, double x) {
  return -a * deviance(a, x) + 0.5 * std::log(a) - kLnSqrt2Pi - stirling_rest(a);
}

double log_series_p(double a, double x, double lnf) {
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n <= kMaxTerms; ++n) {
    term *= x / (a + n);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return lnf + std::log(sum / a);
}

double log_fraction_q(double a, double x, double lnf) {
  constexpr double tiny = 1e-300;
  double b = x + 1.0 - a;
  double c = 1.0 / tiny;
  double d = 1.0 / b;
  double h = d;
  for (int n = 1; n <= kMaxTerms; ++n) {
    const double an = -n * (n - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < 1e-16) break;
  }
  return lnf + std::log(h);
}

// Temme's expansion: the tail on the side of x (Q for x >= a, P below).
double temme_tail(double a, double x, bool& upper) {
  const double mu = (x - a) / a;
  const double eta = std::copysign(std::sqrt(2.0 * deviance(a, x)), mu);
  double c0, c1;
  if (std::fabs(eta) < 1e-3) {
    c0 = -1.0 / 3 + eta * (1.0 / 12 - eta * (2.0 / 135 - eta / 864));
    c1 = -1.0 / 540 - eta / 288;
  } else {
    c0 = 1.0 / mu - 1.0 / eta;
    c1 = 1.0 / (eta * eta * eta) - 1.0 / (mu * mu * mu) - 1.0 / (mu * mu) - 1.0 / (12.0 * mu);
  }
  const double r = std::exp(-0.5 * a * eta * eta) / std::sqrt(2.0 * std::numbers::pi * a) * (c0 + c1 / a);
  upper = eta >= 0.0;
  const double w = eta * std::sqrt(0.5 * a);
  // P = erfc(-w)/2 - R.
  return upper ? 0.5 * std::erfc(w) + r : 0.5 * std::erfc(-w) - r;
}

// The tail on x's side of the split (P below it, Q above), computed
// directly.  For a >= 1 the other one is at least Q(1, 2) = e^-2 = 0.135
// on that side, so forming it as 1 minus the first costs a few ulps at most.
struct Tail {
  double log_value;  // its logarithm
  bool upper;        // whether it is Q
};

Tail direct_tail(double a, double x, double lnf) {
  if (a >= kTemmeFrom) {
    bool upper = false;
    const double t = temme_tail(a, x, upper);
    return {std::log(t), upper};
  }
  if (x < a + 1.0) return {log_series_p(a, x, lnf), false};
  return {log_fraction_q(a, x, lnf), true};
}

// Upper-tail normal quantile (A&S 26.2.23, |error| < 4.5e-4), 0 < t <= 0.5;
// only a start for the search.
double normal_upper_quantile(double t) {
  const double s = std::sqrt(-2.0 * std::log(t));
  return s - (2.515517 + s * (0.802853 + s * 0.010328)) / (1.0 + s * (1.432788 + s * (0.189269 + s * 0.001308)));
}

// ln T(h), T the lower (upper = false) or upper tail at h, and ln F.
struct LogTail {
  double log_t, log_f;
};

LogTail log_tail(double a, double h, bool upper) {
  const double lnf = log_prefactor(a, h);
  const Tail t = direct_tail(a, h, lnf);
  return {t.upper == upper ? t.log_value : std::log1p(-std::exp(t.log_value)), lnf};
}

}  // namespace

GammaTails gamma_tails(double a, double x) {
  if (!(a > 0.0) || !(x >= 0.0)) return {kNaN, kNaN};
  if (x == 0.0) return {0.0, 1.0};
  if (x == kInf) return {1.0, 0.0};
  const Tail t = direct_tail(a, x, log_prefactor(a, x));
  const double v = std::exp(t.log_value);
  if (t.upper) return {1.0 - v, v};
  return {v, 1.0 - v};
}

double chi2_quantile_accurate(double nu, double p, double q) {
  if (!(nu > 0.0) || !(p >= 0.0) || !(q >= 0.0)) return kNaN;
  const bool upper = q < p;
  const double t = upper ? q : p;
  if (t == 0.0) return upper ? kInf : 0.0;
  const double a = 0.5 * nu;
  const double log_target = std::log(t);

  // Start: Wilson-Hilferty, or for a lower tail it cannot reach, the leading
  // term of the series, P ~ h^a / Gamma(a + 1), a point below the quantile.
  const double z = normal_upper_quantile(std::fmin(t, 0.5));
  const double k = 2.0 / (9.0 * nu);
  const double base = 1.0 - k + (upper ? z : -z) * std::sqrt(k);
  double u;
  if (base > 0.0) {
    u = std::log(0.5 * nu * base * base * base);
  } else {
    u = (log_target + std::lgamma(a + 1.0)) / a;
  }

  double u_finite = std::log(a);  // the last point with a finite tail (the mode's at the start)
  for (int i = 0; i < 200; ++i) {
    const double h = std::exp(u);
    const LogTail lt = log_tail(a, h, upper);
    const double g = lt.log_t - log_target;
    if (!std::isfinite(g)) {
      // The tail underflowed (Temme's form far out): back halfway.
      u = 0.5 * (u + u_finite);
      continue;
    }
    u_finite = u;
    // g' = d ln T / du = +-F/T; g'' = g' (a - h) - g'^2 for the lower tail,
    // and for the upper tail likewise with g' negative.
    const double r = std::exp(lt.log_f - lt.log_t);
    const double d1 = upper ? -r : r;
    const double d2 = d1 * (a - h) - d1 * d1;
    double step = -g / d1;
    const double halley = 1.0 + 0.5 * step * d2 / d1;
    if (halley > 0.5 && halley < 2.0) step /= halley;
    // A step from far out can be long where the tail is flat; five units of
    // u (a factor of 150 in x) at a time keep h representable.
    step = std::fmax(-5.0, std::fmin(5.0, step));
    u += step;
    if (std::fabs(step) < 1e-12) break;
  }
  return 2.0 * std::exp(u);
}

}  // namespace kelvaron
