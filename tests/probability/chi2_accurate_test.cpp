#include "probability/chi2_accurate.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

#include <gtest/gtest.h>


namespace kelvaron {
namespace {

struct QuantileCase {
  double nu;
  long double tail;  // the smaller tail probability
  bool upper;        // whether it is the upper tail Q
  long double x;     // the quantile
};

// Chi-square quantiles at 25 digits, computed with mpmath 1.3 (Debian
// python3-mpmath) at 40 significant digits (more for the largest nu): the
// root in ln x of ln P(nu/2, x/2) = ln tail (or of ln Q) by the secant
// method to 1e-32, with P and Q from mpmath.gammainc(regularized=True), or
// for nu = 1e8 from x^a e^-x / Gamma(a + 1) * 1F1(1; a + 1; x) with 60 more
// digits for Q = 1 - P.  The script is tests/probability/data/
// chi2_reference.py.  The smallest tail is 2^-150, half the smallest
// positive float, the smallest alpha/2 a configuration can give.
const QuantileCase kCases[] = {
#include "data/chi2_reference.inc"
};

TEST(Chi2QuantileAccurate, AgreesWithTheHighPrecisionReference) {
  double worst = 0.0;
  const QuantileCase* worst_case = nullptr;
  for (const auto& c : kCases) {
    const double small = static_cast<double>(c.tail);
    const double large = static_cast<double>(1.0L - c.tail);
    const double x = c.upper ? chi2_quantile_accurate(c.nu, large, small) : chi2_quantile_accurate(c.nu, small, large);
    const double rel = static_cast<double>(std::fabs((static_cast<long double>(x) - c.x) / c.x));
    EXPECT_LE(rel, 1e-8) << "nu = " << c.nu << ", tail = " << static_cast<double>(c.tail)
                         << (c.upper ? " upper" : " lower") << ": got " << x;
    if (rel > worst) {
      worst = rel;
      worst_case = &c;
    }
  }
  ASSERT_NE(worst_case, nullptr);
  std::printf("largest relative error %.3g at nu = %.9g, tail %.3Lg %s\n", worst, worst_case->nu, worst_case->tail,
              worst_case->upper ? "upper" : "lower");
}

TEST(Chi2QuantileAccurate, DenseSweepConvergesAndKeepsItsOrder) {
  // Between the reference rows: every nu up to 3000 (both sides of Temme's
  // crossover at nu = 1000) and 200 log-spaced ones up to 1e8.  Each
  // quantile is finite, its smaller tail taken back through gamma_tails
  // meets the target (a search that stopped early misses by far more), and
  // the quantiles grow with nu and with the lower tail.
  const double tails[] = {0x1p-150, 1e-20, 5e-8, 0.025, 0.5};
  std::vector<double> nus;
  for (int nu = 2; nu <= 3000; ++nu) nus.push_back(nu);
  for (int k = 1; k <= 200; ++k) nus.push_back(std::round(3000.0 * std::pow(1e8 / 3000.0, k / 200.0)));
  std::vector<double> last(2 * std::size(tails), 0.0);
  for (double nu : nus) {
    double prev_lower = 0.0;
    for (std::size_t i = 0; i < std::size(tails); ++i) {
      const double t = tails[i];
      const double lower = chi2_quantile_accurate(nu, t, 1.0 - t);
      const double upper = chi2_quantile_accurate(nu, 1.0 - t, t);
      ASSERT_TRUE(std::isfinite(lower) && lower > 0.0) << nu << ", " << t;
      ASSERT_TRUE(std::isfinite(upper) && upper > 0.0) << nu << ", " << t;
      EXPECT_NEAR(gamma_tails(nu / 2, lower / 2).p / t, 1.0, 1e-9) << nu << ", " << t;
      EXPECT_NEAR(gamma_tails(nu / 2, upper / 2).q / t, 1.0, 1e-9) << nu << ", " << t;
      EXPECT_GE(lower, prev_lower) << nu << ", " << t;
      EXPECT_LE(lower, upper) << nu << ", " << t;
      EXPECT_GT(lower, last[2 * i]) << nu << ", " << t;
      EXPECT_GT(upper, last[2 * i + 1]) << nu << ", " << t;
      prev_lower = lower;
      last[2 * i] = lower;
      last[2 * i + 1] = upper;
    }
  }
}

TEST(Chi2QuantileAccurate, TwoDegreesOfFreedomInClosedForm) {
  // nu = 2: P = 1 - e^(-x/2), so x = -2 ln(1 - p) = -2 log1p(-p) for the
  // lower tail and -2 ln q for the upper one, in double to a few ulps.
  for (double t : {0x1p-150, 1e-300, 3.7e-20, 1e-7, 2.385e-3, 0.025, 0.31, 0.5}) {
    EXPECT_NEAR(chi2_quantile_accurate(2.0, t, 1.0 - t), -2.0 * std::log1p(-t), 1e-13 * -2.0 * std::log1p(-t)) << t;
    EXPECT_NEAR(chi2_quantile_accurate(2.0, 1.0 - t, t), -2.0 * std::log(t), 1e-13 * -2.0 * std::log(t)) << t;
  }
}

TEST(Chi2QuantileAccurate, SmallerTailDecidesAndEdgesAreAnswered) {
  // The tail given as 1 - alpha/2 in double is not the one used: only the
  // smaller argument counts, so the pair need not add up to 1 exactly.
  EXPECT_EQ(chi2_quantile_accurate(10.0, 1.0 - 1e-30, 1e-30), chi2_quantile_accurate(10.0, 1.0, 1e-30));
  EXPECT_EQ(chi2_quantile_accurate(10.0, 1e-30, 1.0 - 1e-30), chi2_quantile_accurate(10.0, 1e-30, 1.0));
  EXPECT_EQ(chi2_quantile_accurate(10.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(chi2_quantile_accurate(10.0, 1.0, 0.0), std::numeric_limits<double>::infinity());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(chi2_quantile_accurate(0.0, 0.025, 0.975)));
  EXPECT_TRUE(std::isnan(chi2_quantile_accurate(-3.0, 0.025, 0.975)));
  EXPECT_TRUE(std::isnan(chi2_quantile_accurate(nan, 0.025, 0.975)));
  EXPECT_TRUE(std::isnan(chi2_quantile_accurate(10.0, nan, 0.975)));
  EXPECT_TRUE(std::isnan(chi2_quantile_accurate(10.0, 0.025, -0.5)));
}

TEST(GammaTailsAccurate, KnownValuesAndComplement) {
  struct Case {
    double a, x;
    long double p;
    const char* source;
  };
  const Case cases[] = {
      {1.0, 1e-20, -expm1l(-1e-20L), "1 - e^-x, series"},
      {1.0, 3.0, -expm1l(-3.0L), "1 - e^-x, continued fraction"},
      {0.5, 2.385, erfl(sqrtl(2.385L)), "erf sqrt x"},
      {0.5, 40.0, 1.0L - erfcl(sqrtl(40.0L)), "erf sqrt x, Q = erfc sqrt x = 2.6e-19"},
      {1.5, 0.9, erfl(sqrtl(0.9L)) - 2.0L * sqrtl(0.9L / acosl(-1.0L)) * expl(-0.9L), "P(a + 1) recurrence"},
  };
  for (const auto& c : cases) {
    const GammaTails t = gamma_tails(c.a, c.x);
    const long double q = 1.0L - c.p;
    EXPECT_NEAR(t.p, static_cast<double>(c.p), 1e-14 * static_cast<double>(c.p)) << c.source;
    // Q = erfc sqrt 40 is compared with erfcl directly, not 1 - P.
    const long double qref = c.x == 40.0 ? erfcl(sqrtl(40.0L)) : q;
    EXPECT_NEAR(t.q, static_cast<double>(qref), 1e-13 * static_cast<double>(qref)) << c.source;
  }
  // Around Temme's crossover (a = 500) and far beyond it, P + Q = 1.
  for (double a : {499.99, 500.0, 5e4, 5e7}) {
    for (double z : {-15.0, -3.0, -0.1, 0.0, 0.2, 4.0, 30.0}) {
      const double x = a + z * std::sqrt(a);
      const GammaTails t = gamma_tails(a, x);
      EXPECT_NEAR(t.p + t.q, 1.0, 4e-16) << a << ", " << x;
    }
  }
  // Both sides of the crossover against mpmath.gammainc at 30 digits: the
  // continued fraction just below it to double precision, Temme's two terms
  // at a = 500 to 8e-10 (the next term's size), better as a grows.
  struct Crossover {
    double a, x;
    long double q;
    double rel;
  };
  const Crossover crossover[] = {
      {499.9999999, 510.0, 0.32306335831034888662886662609L, 1e-14},
      {500.0, 510.0, 0.323063359911127704135088397709L, 1e-9},
      {5000.0, 5100.0, 0.0793288810776189767576877065094L, 1e-11},
  };
  for (const auto& c : crossover) {
    EXPECT_NEAR(gamma_tails(c.a, c.x).q, static_cast<double>(c.q), c.rel * static_cast<double>(c.q)) << c.a;
  }
  EXPECT_EQ(gamma_tails(3.0, 0.0).p, 0.0);
  EXPECT_EQ(gamma_tails(3.0, std::numeric_limits<double>::infinity()).q, 0.0);
  EXPECT_TRUE(std::isnan(gamma_tails(0.0, 1.0).p));
  EXPECT_TRUE(std::isnan(gamma_tails(3.0, -1.0).q));
}

}  // namespace
}  // namespace kelvaron
