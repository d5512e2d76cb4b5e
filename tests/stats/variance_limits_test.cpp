// The variance limits of one window and the run's quantile cache.
#include "stats/variance_limits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "stats/limits_table.h"

namespace kelvaron {
namespace {

TEST(VarianceLimits, AgreeWithSciPy) {
  // Reference: nu var / scipy.stats.chi2.isf(p, nu) with p = float(alpha/2)
  // and float(1 - alpha/2), alpha = 0.05f, var the float nearest the
  // decimal (Debian's SciPy).  The library's bisection meets them to a
  // relative 1e-4 (the np = 12 row, that of row 1 of examples/core7.res,
  // differs most, by 9e-5).
  const struct {
    std::int32_t np;
    float var;
    double lower, upper;
  } cases[] = {
      {3, 2.385f, 0.646537798, 94.2025587},
      {12, 0.00648002f, 0.00325182756, 0.0186805398},
      {51, 1.0f, 0.700082098, 1.54524346},
      {300, 0.125f, 0.107154836, 0.147731688},
  };
  LimitQuantiles q(0.05f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.np);
    const VarianceLimits v = q.limits(c.np, c.var);
    EXPECT_NEAR(v.lower, c.lower, 2e-4 * c.lower);
    EXPECT_NEAR(v.upper, c.upper, 2e-4 * c.upper);
  }
}

// Where the single-precision search cannot answer (its iteration limit,
// from 750 points at alpha 0.05, or its bracket, from 13684 points) or
// alpha lies below kChi2TodayAlphaBound, the limits come from the accurate
// quantile: within a relative 1e-6 of nu var / the exact quantile.
// Reference quantiles: scipy.stats.chi2.isf(0.025, nu) and isf(0.975, nu)
// (Debian's SciPy 1.10); for nu = 2 the closed forms -2 ln(alpha/2) and
// -2 ln(1 - alpha/2), since chi2.isf(1 - 5e-8, 2) loses digits in forming
// 1 - 5e-8.
TEST(VarianceLimits, WindowsTheSearchCannotAnswerGetAccurateLimits) {
  const struct {
    float alpha;
    std::int32_t np;
    double isf_small_tail, isf_large_tail;
  } cases[] = {
      {0.05f, 750, 826.7346351497529, 675.0532485502455},
      {0.05f, 1416, 1521.1468498390934, 1312.6413767117772},
      {0.05f, 2000, 2124.81130603695, 1876.9770330918507},
      {0.05f, 13684, 14009.120543191699, 13360.668028751581},
      {0.05f, 25000, 25439.143723799523, 24562.644866168055},
      {1e-7f, 3, -2.0 * std::log(0.5 * static_cast<double>(1e-7f)), -2.0 * std::log1p(-0.5 * static_cast<double>(1e-7f))},
  };
  const float var = 2.385f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.np);
    LimitQuantiles q(c.alpha);
    const VarianceLimits v = q.limits(c.np, var);
    const double nu_var = static_cast<double>(c.np - 1) * static_cast<double>(var);
    EXPECT_NEAR(v.lower, nu_var / c.isf_small_tail, 1e-6 * nu_var / c.isf_small_tail);
    EXPECT_NEAR(v.upper, nu_var / c.isf_large_tail, 1e-6 * nu_var / c.isf_large_tail);
  }
}

TEST(VarianceLimits, FewerThanThreePointsHaveNoneAndNeedNoQuantile) {
  LimitQuantiles q(0.05f);
  for (std::int32_t np : {0, 1, 2}) {
    EXPECT_TRUE(q.known(np)) << np;
    const VarianceLimits v = q.limits(np, 1.5f);
    EXPECT_EQ(v.lower, kNoLimit);
    EXPECT_EQ(v.upper, kNoLimit);
  }
}

// (At an alpha the default's table does not cover.)
TEST(VarianceLimits, AQuantileIsKnownFromTheFirstWindowOfItsSize) {
  LimitQuantiles q(0.1f);
  EXPECT_FALSE(q.known(12));
  const VarianceLimits first = q.limits(12, 0.00648002f);
  EXPECT_TRUE(q.known(12));
  EXPECT_FALSE(q.known(11));
  EXPECT_FALSE(q.known(13));
  // The cached quantile gives what a fresh one gives.
  LimitQuantiles fresh(0.1f);
  const VarianceLimits again = q.limits(12, 0.00648002f);
  const VarianceLimits other = fresh.limits(12, 0.00648002f);
  EXPECT_EQ(again.lower, first.lower);
  EXPECT_EQ(again.upper, first.upper);
  EXPECT_EQ(other.lower, first.lower);
  EXPECT_EQ(other.upper, first.upper);
}

TEST(VarianceLimits, ZeroVarianceGivesZeroLimitsAndTheVarianceScalesThem) {
  LimitQuantiles q(0.1f);
  const VarianceLimits zero = q.limits(20, 0.0f);
  EXPECT_EQ(zero.lower, 0.0f);
  EXPECT_EQ(zero.upper, 0.0f);
  // nu var is exact in double: doubling var doubles the limits exactly.
  const VarianceLimits one = q.limits(20, 1.25f);
  const VarianceLimits two = q.limits(20, 2.5f);
  EXPECT_EQ(two.lower, 2.0f * one.lower);
  EXPECT_EQ(two.upper, 2.0f * one.upper);
  EXPECT_LT(one.lower, 1.25f);
  EXPECT_GT(one.upper, 1.25f);
}

// The committed table at the default alpha holds, for every window size it
// covers, the very quantiles the search gives, and nothing for any other
// alpha or size.
TEST(VarianceLimits, TheDefaultAlphaTableIsTheSearchsOwn) {
  for (std::int32_t np = 3; np < kTabledWindowsBelow; ++np) {
    const std::optional<Chi2LimitQuantiles> t = default_alpha_limits(np, kTabledAlpha);
    ASSERT_TRUE(t.has_value()) << np;
    const Chi2LimitQuantiles s = chi2_limit_quantiles(static_cast<float>(np - 1), kTabledAlpha);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(t->upper), std::bit_cast<std::uint64_t>(s.upper)) << np;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(t->lower), std::bit_cast<std::uint64_t>(s.lower)) << np;
  }
  for (std::int32_t np : {0, 1, 2, kTabledWindowsBelow, 5000})
    EXPECT_FALSE(default_alpha_limits(np, kTabledAlpha)) << np;
  for (float alpha : {0.1f, 0.049999997f, 0.050000004f}) EXPECT_FALSE(default_alpha_limits(12, alpha)) << alpha;
  // A tabled size is known before its first window: it cannot stop the run.
  LimitQuantiles q(kTabledAlpha);
  EXPECT_TRUE(q.known(12));
  EXPECT_FALSE(q.known(kTabledWindowsBelow));
  EXPECT_FALSE(LimitQuantiles(0.1f).known(12));
}

}  // namespace
}  // namespace kelvaron
