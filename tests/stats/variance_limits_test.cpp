// The variance limits of one window, the choice of its quantiles and the
// run's quantile cache.
#include "stats/variance_limits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/records.h"
#include "common/thread_budget.h"
#include "probability/chi2_accurate.h"
#include "probability/chi2_quantile.h"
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
// alpha lies below kBisectionAlphaFloor, the limits come from the accurate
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

TEST(Chi2LimitQuantiles, TheBisectionsBitsWhereItAnswersTheAccurateOnesElsewhere) {
  // At and above the floor: the bisection's floats wherever it answers both
  // (every nu below 749 at alpha = 0.05), the accurate quantiles for both
  // limits where it meets the iteration limit (nu = 749, 1415) or the
  // bracket's end (nu = 20000) on either side.
  for (float alpha : {kBisectionAlphaFloor, 0.05f, 0.3f}) {
    const double tail = static_cast<double>(alpha) * 0.5;
    for (int nu : {2, 10, 57, 300, 748, 749, 1415, 20000}) {
      SCOPED_TRACE(testing::Message() << alpha << ", " << nu);
      const float fnu = static_cast<float>(nu);
      const Chi2Search upper = chi2_quantile_checked(fnu, static_cast<float>(1.0 - tail));
      const Chi2Search lower = chi2_quantile_checked(fnu, static_cast<float>(tail));
      const bool answered = upper.failure == Chi2Failure::none && lower.failure == Chi2Failure::none;
      const Chi2LimitQuantiles q = chi2_limit_quantiles(fnu, alpha);
      EXPECT_EQ(q.upper, answered ? static_cast<double>(upper.x) : chi2_quantile_accurate(nu, tail, 1.0 - tail));
      EXPECT_EQ(q.lower, answered ? static_cast<double>(lower.x) : chi2_quantile_accurate(nu, 1.0 - tail, tail));
      if (alpha == 0.05f) {
        EXPECT_EQ(answered, nu <= 748);
      }
    }
  }
  // Just below the floor every quantile is the accurate one.  At alpha =
  // 1e-7 and nu = 2 the limits are then within 1e-6 of the exact ones
  // (-2 ln(1 - alpha/2) and -2 ln(alpha/2); the bisection's upper limit is
  // 43 % low).
  const float below = std::nextafter(kBisectionAlphaFloor, 0.0f);
  EXPECT_EQ(chi2_limit_quantiles(10.0f, below).upper,
            chi2_quantile_accurate(10.0, static_cast<double>(below) / 2, 1.0 - static_cast<double>(below) / 2));
  const double a7 = static_cast<double>(1e-7f);
  const double exact_upper = 2.0 / (-2.0 * std::log1p(-a7 / 2));  // nu var / quantile with var = 1
  const double exact_lower = 2.0 / (-2.0 * std::log(a7 / 2));
  const Chi2LimitQuantiles q7 = chi2_limit_quantiles(2.0f, 1e-7f);
  EXPECT_NEAR(static_cast<double>(static_cast<float>(2.0 / q7.upper)) / exact_upper, 1.0, 1e-6);
  EXPECT_NEAR(static_cast<double>(static_cast<float>(2.0 / q7.lower)) / exact_lower, 1.0, 1e-6);
  const float bisection_upper = static_cast<float>(2.0 / static_cast<double>(chi2_quantile(2.0f, static_cast<float>(1.0 - a7 / 2))));
  EXPECT_LT(static_cast<double>(bisection_upper) / exact_upper, 0.6);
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

// The walk over a table: the limits of LimitQuantiles in window order, the
// writer's turn before each window that needs a new quantile and only then,
// and an early end from either callback; the column form agrees.
TEST(WindowLimits, WalksInOrderWithATurnBeforeEachNewQuantile) {
  WindowTable table;
  table.np = {2, 12, 12, 13, 1, 12, 13, 40};
  table.var = {0.5f, 0.00648002f, 2.385f, 1.25f, 0.0f, 7.5f, 0.125f, 3.0f};
  table.nwin = static_cast<std::int32_t>(table.np.size());
  table.tmean.assign(table.np.size(), 0.0f);
  table.xmean.assign(table.np.size(), 0.0f);
  // Not the default alpha, whose quantiles of small windows come from a
  // table and so need no turn.
  const float alpha = 0.1f;

  std::vector<std::size_t> seen, turns;
  std::vector<VarianceLimits> got;
  ASSERT_TRUE(window_limits(
      table, alpha,
      [&](std::size_t k, const VarianceLimits& v) {
        seen.push_back(k);
        got.push_back(v);
        return true;
      },
      [&] {
        turns.push_back(seen.size());
        return true;
      }));
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(turns, (std::vector<std::size_t>{1, 3, 7}));  // before the first window of 12, 13 and 40 points
  LimitQuantiles q(alpha);
  const LimitColumns columns = window_limits(table, alpha);
  ASSERT_EQ(columns.lower.size(), table.np.size());
  ASSERT_EQ(columns.upper.size(), table.np.size());
  for (std::size_t k = 0; k < table.np.size(); ++k) {
    SCOPED_TRACE(k);
    const VarianceLimits want = q.limits(table.np[k], table.var[k]);
    EXPECT_EQ(got[k].lower, want.lower);
    EXPECT_EQ(got[k].upper, want.upper);
    EXPECT_EQ(columns.lower[k], want.lower);
    EXPECT_EQ(columns.upper[k], want.upper);
  }

  // A turn that refuses ends the walk before the window that needed it.
  seen.clear();
  int turn = 0;
  EXPECT_FALSE(window_limits(
      table, alpha,
      [&](std::size_t k, const VarianceLimits&) {
        seen.push_back(k);
        return true;
      },
      [&] { return ++turn < 2; }));
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));
  // So does a row that refuses.
  seen.clear();
  EXPECT_FALSE(window_limits(
      table, alpha,
      [&](std::size_t k, const VarianceLimits&) {
        seen.push_back(k);
        return k < 4;
      },
      [] { return true; }));
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// The committed table at the default alpha holds, for every window size it
// covers, the very quantiles the search gives, and nothing for any other
// alpha or size.
// The columns of a long table are found in parts side by side, each with
// quantiles of its own: the bits of one walk, windows below npmin and
// below three points included.
TEST(WindowLimits, ColumnsInPartsAreThoseOfOneWalk) {
  WindowTable table;
  for (std::int32_t k = 0; k < 300001; ++k) {
    table.np.push_back(k % 997 == 0 ? 2 : static_cast<std::int32_t>(1 + (std::int64_t{k} * 7919) % 900));
    table.var.push_back(0.001f * static_cast<float>(k % 5003));
  }
  table.nwin = static_cast<std::int32_t>(table.np.size());
  set_run_threads(4);
  const LimitColumns parts = window_limits(table, 0.05f, 4.0);
  set_run_threads(0);
  LimitQuantiles one(0.05f);
  std::size_t mismatches = 0;
  for (std::size_t k = 0; k < table.np.size(); ++k) {
    const VarianceLimits v = table.np[k] < 4 ? VarianceLimits{} : one.limits(table.np[k], table.var[k]);
    mismatches += std::bit_cast<std::uint32_t>(v.lower) != std::bit_cast<std::uint32_t>(parts.lower[k]) ||
                  std::bit_cast<std::uint32_t>(v.upper) != std::bit_cast<std::uint32_t>(parts.upper[k]);
  }
  EXPECT_EQ(mismatches, 0u);
}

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
