#include "probability/chi2_quantile.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "common/number_format.h"
#include "probability/incomplete_gamma.h"
#include "probability/log_gamma.h"
#include "support/fatal_error.h"
#include "support/numerical_stop.h"

namespace kelvaron {
namespace {

// Q(x; nu) for whole nu in long double, independent of the code under test:
// erfc(sqrt(x/2)) for nu = 1 or e^(-x/2) for nu = 2, then
// Q(x; nu + 2) = Q(x; nu) + (x/2)^(nu/2) e^(-x/2) / Gamma(nu/2 + 1).
long double chi2_q(int nu, long double x) {
  const long double h = x / 2.0L;
  long double q = nu % 2 == 1 ? erfcl(sqrtl(h)) : expl(-h);
  if (h == 0.0L) return q;
  for (int k = 2 - nu % 2; k < nu; k += 2) {
    const long double m = k / 2.0L;  // the nu of this step, halved
    q += expl(m * logl(h) - h - lgammal(m + 1.0L));
  }
  return q;
}

// The exact quantile, by bisection on the reference.
long double chi2_exact_quantile(int nu, long double p) {
  long double lo = 0.0L, hi = 20000.0L;
  for (int i = 0; i < 200; ++i) {
    const long double mid = (lo + hi) / 2.0L;
    (chi2_q(nu, mid) > p ? lo : hi) = mid;
  }
  return (lo + hi) / 2.0L;
}

float tolerance_of(float p) {
  return p <= 0.5f ? static_cast<float>(static_cast<double>(p) * static_cast<double>(1.0e-4f))
                   : static_cast<float>((1.0 - static_cast<double>(p)) * static_cast<double>(1.0e-4f));
}

double float_ulp(double v) {
  const float f = std::fabs(static_cast<float>(v));
  return static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity()) - f);
}

// The stop test is met on the computed q = 1 - P, not on the exact tail
// probability.  P carries the single-precision roundings of its method: ln
// Gamma(nu/2) and the prefactor's exponent are each held to half an ulp,
// which moves the method's value (near the quantile about the smaller of p
// and 1 - p) by as much relative, and the running values add a few 2^-24.
// Below p = 0.5 the computed q can only take multiples of 2^-24.  This is how
// far the exact tail probability at the returned point x may lie from p
// beyond the tolerance.
double slack_of(float p, int nu, float x) {
  const double a = nu / 2.0;
  const double h = static_cast<double>(x) / 2.0;
  const double g = static_cast<double>(gammln_s(static_cast<float>(a)));
  const double e = a * std::log(h) - h - g;
  const double rel = 0.5 * (float_ulp(g) + float_ulp(e)) + 8.0 * 0x1p-24;
  const double grid = p < 0.5f ? 0x1p-24 : 0.0;
  const double smaller = std::fmin(static_cast<double>(p), 1.0 - static_cast<double>(p));
  return grid + 2.0 * smaller * rel + 4.0 * 0x1p-24;
}

TEST(Chi2Quantile, TenDegreesOfFreedom) {
  struct Case {
    float p;
    double quantile;    // the search's documented result, four significant digits
    long double exact;  // the long double reference above
  };
  const Case cases[] = {
      {0.025f, 20.483, chi2_exact_quantile(10, 0.025L)},  // exact 20.48318
      {0.975f, 3.247, chi2_exact_quantile(10, 0.975L)},   // exact 3.246973
  };
  for (const auto& c : cases) {
    const float x = chi2_quantile(10.0f, c.p);
    EXPECT_NEAR(static_cast<double>(x), c.quantile, 5e-4 * c.quantile) << c.p;
    EXPECT_NEAR(static_cast<double>(x), static_cast<double>(c.exact), 1e-4 * static_cast<double>(c.exact)) << c.p;
  }
}

TEST(Chi2Quantile, TwoDegreesOfFreedomWithinTheStatedBounds) {
  // For nu = 2 the exact quantile is -2 ln p and dQ/dx = -Q/2, so a tolerance
  // of 1e-4 min(p, 1 - p) in probability is 2e-4 min(1, (1 - p)/p) in x.
  // The rounding of P adds its own part (through the 2^-24 grid of q below
  // p = 0.5).
  const float ps[] = {1e-3f, 0.01f, 0.025f, 0.05f, 0.1f, 0.2385f, 0.5f, 0.6f, 0.9f, 0.975f, 0.99f, 0.999f};
  for (float p : ps) {
    const double pd = static_cast<double>(p);
    const double x = static_cast<double>(chi2_quantile(2.0f, p));
    const double exact = -2.0 * std::log(pd);
    const double bound = (pd <= 0.5 ? 2.0e-4 : 2.0e-4 * (1.0 - pd) / pd) +
                         2.0 * slack_of(p, 2, static_cast<float>(x)) / pd;
    EXPECT_NEAR(x, exact, bound) << "p = " << p;
  }
  // -2 ln 0.025 = 7.377759 and -2 ln 0.975 = 0.05063562.
  EXPECT_NEAR(chi2_quantile(2.0f, 0.025f), 7.37776f, 2.0e-4f);
  EXPECT_NEAR(chi2_quantile(2.0f, 0.975f), 0.0506355f, 5.2e-6f);
}

TEST(Chi2Quantile, FirstProbeIsTheMiddleOfTheBracket) {
  // p taken as the computed tail probability at 6000 for nu = 5998: the
  // first probe meets the stop test exactly and is returned as it is.
  const float p = static_cast<float>(1.0 - static_cast<double>(gammp_s(2999.0f, 3000.0f)));
  ASSERT_GT(p, 0.4f);
  ASSERT_LT(p, 0.5f);
  EXPECT_EQ(chi2_quantile(5998.0f, p), 6000.0f);
}

TEST(Chi2Quantile, ConfidenceLimitsOfTheExampleWindow) {
  // var 0.0123 over 12 points, alpha 0.05: nu var / chi2_quantile, the
  // product formed in double (exact there) and the quotient rounded once.
  // The fields are those of the program's result row for this window
  // (tests/output/result_file_test.cpp, the seven-point series).
  const float alpha = 0.05f;
  const float p_upper = static_cast<float>(1.0 - static_cast<double>(alpha) * 0.5);
  const float p_lower = static_cast<float>(static_cast<double>(alpha) * 0.5);
  const float nu = 11.0f;
  const float var = 0.0123f;
  auto limit = [&](float p) {
    return static_cast<float>(static_cast<double>(nu) * static_cast<double>(var) /
                              static_cast<double>(chi2_quantile(nu, p)));
  };
  const float upper = limit(p_upper);
  const float lower = limit(p_lower);
  char field[kEFormWidth];
  format_eform(lower, field);
  EXPECT_EQ(std::string(field, kEFormWidth), "0.617242E-02");
  format_eform(upper, field);
  EXPECT_EQ(std::string(field, kEFormWidth), "0.354587E-01");
}

TEST(Chi2Quantile, UnreachableToleranceEndsAtTheFinestBracket) {
  // Below p = 0.5 the computed q lies on a grid of 2^-24 (or is 0), and for
  // these p the tolerance 1e-4 p is finer than the distance to the grid: the
  // stop test can never be met.  The search ends where the bracket has
  // closed to adjacent floats, at a point whose exact tail probability is as
  // near p as the grid can tell.
  const float ps[] = {1e-6f, 3e-5f, 1e-9f, 1e-30f, std::numeric_limits<float>::denorm_min()};
  for (int nu : {2, 10, 57, 300}) {
    for (float p : ps) {
      const float x = chi2_quantile(static_cast<float>(nu), p);
      EXPECT_GT(x, 0.0f) << nu << ", " << p;
      EXPECT_LT(x, 12000.0f) << nu << ", " << p;
      EXPECT_NEAR(static_cast<double>(chi2_q(nu, x)), static_cast<double>(p), 1.5 * 0x1p-24) << nu << ", " << p;
    }
  }
  // For nu = 10 and p = 1e-6 the exact quantile is 46.86; the returned point
  // is within what a q of 2^-24 resolution can tell apart.
  const float x = chi2_quantile(10.0f, 1e-6f);
  EXPECT_NEAR(static_cast<double>(x), static_cast<double>(chi2_exact_quantile(10, 1e-6L)), 0.1);
}

TEST(Chi2Quantile, StopTestHoldsOverTheDegreesOfFreedomInUse) {
  // Every nu a window below 700 points can give, for the tail probabilities
  // of common alphas and a few awkward ones: the returned point's exact tail
  // probability meets the tolerance, up to the rounding of P, and the
  // checked form returns the same bits.
  const float ps[] = {0.0005f, 0.005f, 0.025f, 0.05f, 0.3f, 0.5f, 0.7f, 0.95f, 0.975f, 0.9995f, 0.99999994f};
  for (int nu = 2; nu < 700; ++nu) {
    for (float p : ps) {
      const float x = chi2_quantile(static_cast<float>(nu), p);
      const double miss = std::fabs(static_cast<double>(chi2_q(nu, x)) - static_cast<double>(p));
      ASSERT_LE(miss, static_cast<double>(tolerance_of(p)) + slack_of(p, nu, x)) << "nu = " << nu << ", p = " << p;
      const Chi2Search checked = chi2_quantile_checked(static_cast<float>(nu), p);
      ASSERT_EQ(checked.failure, Chi2Failure::none) << "nu = " << nu << ", p = " << p;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(checked.x), std::bit_cast<std::uint32_t>(x)) << "nu = " << nu << ", p = " << p;
    }
  }
}

TEST(Chi2Quantile, EveryCallEndsUpToSevenHundredFortyDegrees) {
  // From nu of about 700 on, a probe near x = nu can exhaust the series'
  // iteration limit (for p = 0.5 from nu = 716); that ends the run, which
  // is an end too.  Each call runs in a child that is killed if it hangs,
  // and ends as the checked form says: the same bits, or its stop text.
  const float ps[] = {1e-30f, 1e-9f, 1e-6f, 3e-4f, 0.025f, 0.5f, 0.975f, 0.9999f, 0.99999994f,
                      std::numeric_limits<float>::quiet_NaN()};
  for (int nu = 700; nu <= 740; ++nu) {
    for (float p : ps) {
      const auto end = test::run_bounded([=] { return chi2_quantile(static_cast<float>(nu), p); }, 20);
      const Chi2Search checked = chi2_quantile_checked(static_cast<float>(nu), p);
      ASSERT_NE(end.how, test::Ending::hung) << "nu = " << nu << ", p = " << p;
      ASSERT_NE(end.how, test::Ending::crashed) << "nu = " << nu << ", p = " << p << ": " << end.output;
      if (checked.failure == Chi2Failure::none) {
        ASSERT_EQ(end.how, test::Ending::returned) << "nu = " << nu << ", p = " << p << ": " << end.output;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(end.value), std::bit_cast<std::uint32_t>(checked.x));
      } else {
        ASSERT_EQ(end.how, test::Ending::stopped) << "nu = " << nu << ", p = " << p;
        const std::string text = chi2_failure_text(checked.failure, static_cast<float>(nu), p);
        EXPECT_NE(end.output.find(" nrerror: " + text + "\n"), std::string::npos)
            << "nu = " << nu << ", p = " << p << ": " << end.output;
        EXPECT_TRUE(checked.failure == Chi2Failure::series_limit || std::isnan(p)) << "nu = " << nu << ", p = " << p;
      }
    }
  }
}

// The nu at which the quantile, called directly, meets the iteration limit
// for the tail probabilities of alpha = 0.05 (p = single(0.975) for the
// upper limit, single(0.025) for the lower one), measured with the checked
// form over nu = 2 .. 14000 and pinned here; every nu outside these runs
// gets its quantile.  It is always the series that runs out.  A window of
// np points has nu = np - 1 and stops when either quantile fails: windows
// of 750-754, 843-862, 937-970, 1031-1078, 1124-1186, 1221-1293, 1312-1401
// and from 1416 points on.  From nu = 13683 on, the series still fails
// first for p = 0.975, and the quantile of p = 0.025 lies beyond 12000.
struct FailingRun {
  int first, last;  // nu
  Chi2Failure failure;
};

constexpr Chi2Failure kSeries = Chi2Failure::series_limit;
constexpr Chi2Failure kBeyond = Chi2Failure::no_quantile;

const FailingRun kUpperLimitRuns[] = {  // p = single(0.975)
    {749, 753, kSeries},   {842, 861, kSeries},   {936, 969, kSeries},     {1030, 1077, kSeries},
    {1123, 1185, kSeries}, {1220, 1292, kSeries}, {1311, 1400, kSeries},   {1415, 13682, kSeries},
    {13683, 14000, kBeyond},
};
const FailingRun kLowerLimitRuns[] = {  // p = single(0.025)
    {749, 753, kSeries},     {842, 854, kSeries},     {936, 969, kSeries},     {1030, 1033, kSeries},
    {1124, 1185, kSeries},   {1311, 1394, kSeries},   {1499, 1616, kSeries},   {1686, 1756, kSeries},
    {1874, 2047, kSeries},   {2061, 2120, kSeries},   {2249, 2484, kSeries},   {2624, 2850, kSeries},
    {2999, 3340, kSeries},   {3374, 3582, kSeries},   {3749, 4316, kSeries},   {4499, 5063, kSeries},
    {5249, 5787, kSeries},   {5999, 7261, kSeries},   {7499, 8738, kSeries},   {8999, 10234, kSeries},
    {10499, 13682, kSeries}, {13683, 14000, kBeyond},
};

Chi2Failure expected_failure(int nu, const FailingRun* runs, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (nu >= runs[i].first && nu <= runs[i].last) return runs[i].failure;
  return Chi2Failure::none;
}

TEST(Chi2Quantile, DegreesOfFreedomThatMeetTheIterationLimitAtAlphaFivePercent) {
  const float alpha = 0.05f;
  const float p_upper = static_cast<float>(1.0 - static_cast<double>(alpha) * 0.5);
  const float p_lower = static_cast<float>(static_cast<double>(alpha) * 0.5);
  for (int nu = 2; nu <= 14000; ++nu) {
    const float fnu = static_cast<float>(nu);
    ASSERT_EQ(chi2_quantile_checked(fnu, p_upper).failure,
              expected_failure(nu, kUpperLimitRuns, std::size(kUpperLimitRuns)))
        << "nu = " << nu << ", p = 0.975";
    ASSERT_EQ(chi2_quantile_checked(fnu, p_lower).failure,
              expected_failure(nu, kLowerLimitRuns, std::size(kLowerLimitRuns)))
        << "nu = " << nu << ", p = 0.025";
  }
}

using Chi2QuantileStops = test::ThrowingErrorHandler;

TEST_F(Chi2QuantileStops, TheEdgesOfTheFailingRunsStop) {
  // The first and last nu of a run, called directly, end the run with the
  // series' stop text; the nu beside them return (checked above).
  for (int nu : {842, 861, 1415, 13682}) {
    SCOPED_TRACE(nu);
    EXPECT_FATAL_ERROR(chi2_quantile(static_cast<float>(nu), 0.975f),
                       " nrerror: a too large, ITMAX too small in gser_s", "program terminated by nrerror");
  }
  EXPECT_FATAL_ERROR(chi2_quantile(13683.0f, 0.025f),
                     " nrerror: chi2_quantile: no quantile in [0, 12000] for nu = 13683 and p = 0.0250000004",
                     "program terminated by nrerror");
}

TEST_F(Chi2QuantileStops, SevenHundredFortyNineDegreesExhaustTheSeries) {
  // Probes 6000, 3000 and 1500 move hi down; the fourth, 750, needs P at
  // a = 374.5, x = 375, where the series does not converge in time.
  EXPECT_FATAL_ERROR(chi2_quantile(749.0f, 0.975f), " nrerror: a too large, ITMAX too small in gser_s",
                     "program terminated by nrerror");
  EXPECT_FATAL_ERROR(chi2_quantile(749.0f, 0.025f), " nrerror: a too large, ITMAX too small in gser_s",
                     "program terminated by nrerror");
}

TEST_F(Chi2QuantileStops, NoQuantileInTheBracketStops) {
  struct Case {
    float nu, p;
    const char* line;
    const char* what;
  };
  const Case cases[] = {
      // Q(12000; 20000) is about 1: the quantile lies far beyond 12000.
      {20000.0f, 0.025f, " nrerror: chi2_quantile: no quantile in [0, 12000] for nu = 20000 and p = 0.0250000004",
       "target beyond the bracket"},
      {10.0f, std::numeric_limits<float>::quiet_NaN(),
       " nrerror: chi2_quantile: no quantile in [0, 12000] for nu = 10 and p = nan", "p NaN"},
      {10.0f, -0.25f, " nrerror: chi2_quantile: no quantile in [0, 12000] for nu = 10 and p = -0.25",
       "p below 0"},
      {10.0f, 1.5f, " nrerror: chi2_quantile: no quantile in [0, 12000] for nu = 10 and p = 1.5", "p above 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FATAL_ERROR(chi2_quantile(c.nu, c.p), c.line, "program terminated by nrerror");
  }
}

TEST_F(Chi2QuantileStops, NonPositiveDegreesOfFreedomStopInTheIncompleteGamma) {
  for (float nu : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(nu);
    EXPECT_FATAL_ERROR(chi2_quantile(nu, 0.025f), " nrerror: an assertion failed with this tag:gammp_s args",
                       "program terminated by assert2");
  }
}

}  // namespace
}  // namespace kelvaron
