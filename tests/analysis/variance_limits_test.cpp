// The variance limits of one window and the run's quantile cache.
#include "analysis/variance_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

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

TEST(VarianceLimits, FewerThanThreePointsHaveNoneAndNeedNoQuantile) {
  LimitQuantiles q(0.05f);
  for (std::int32_t np : {0, 1, 2}) {
    EXPECT_TRUE(q.known(np)) << np;
    const VarianceLimits v = q.limits(np, 1.5f);
    EXPECT_EQ(v.lower, kNoLimit);
    EXPECT_EQ(v.upper, kNoLimit);
  }
}

TEST(VarianceLimits, AQuantileIsKnownFromTheFirstWindowOfItsSize) {
  LimitQuantiles q(0.05f);
  EXPECT_FALSE(q.known(12));
  const VarianceLimits first = q.limits(12, 0.00648002f);
  EXPECT_TRUE(q.known(12));
  EXPECT_FALSE(q.known(11));
  EXPECT_FALSE(q.known(13));
  // The cached quantile gives what a fresh one gives.
  LimitQuantiles fresh(0.05f);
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

}  // namespace
}  // namespace kelvaron
