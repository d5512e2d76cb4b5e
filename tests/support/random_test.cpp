// The seeded distributions of random.h: their logarithm and exponential
// against the C library's, their moments, and the first values of a seed,
// pinned, since the point of them is that these never change.
#include "support/random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaron {
namespace {

TEST(SeededRandom, LogAndExpAgreeWithTheCLibrary) {
  test::Random rng(3);
  for (int i = 0; i < 200000; ++i) {
    // Arguments over the whole double range, subnormals and 1 +- tiny too.
    const double x = std::ldexp(0.5 + 0.5 * rng.uniform(), static_cast<int>(rng.below(2098)) - 1073);
    const double want = std::log(x);
    ASSERT_LE(std::fabs(test::exact_ops_log(x) - want), 4e-16 * std::fmax(1.0, std::fabs(want))) << x;
    const double near_one = 1.0 + (rng.uniform() - 0.5) * 1e-6;
    // Logarithms of 5e-7 and less, where z is tiny: within 4 of their ulps.
    const double small = std::log(near_one);
    const double ulp = std::nextafter(std::fabs(small), 1.0) - std::fabs(small);
    ASSERT_LE(std::fabs(test::exact_ops_log(near_one) - small), 4.0 * ulp) << near_one;
    const double y = (rng.uniform() - 0.5) * 1400.0;
    ASSERT_LE(std::fabs(test::exact_ops_exp(y) / std::exp(y) - 1.0), 2e-13) << y;
  }
  EXPECT_EQ(test::exact_ops_log(1.0), 0.0);
  EXPECT_EQ(test::exact_ops_exp(0.0), 1.0);
  EXPECT_EQ(test::exact_ops_exp(-800.0), 0.0);
  EXPECT_EQ(test::exact_ops_exp(800.0), std::numeric_limits<double>::infinity());
}

// Mean and variance of n draws.
template <class Draw>
std::pair<double, double> moments(Draw draw, int n) {
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < n; ++i) {
    const double v = draw();
    sum += v;
    squares += v * v;
  }
  const double mean = sum / n;
  return {mean, squares / n - mean * mean};
}

TEST(SeededRandom, DistributionsHaveTheirMoments) {
  // 10^6 draws: the standard errors of the means are about 1e-3 of the
  // standard deviations, so the bounds (five of them) are never met by chance.
  constexpr int n = 1000000;
  test::Random rng(11);
  const auto [um, uv] = moments([&] { return rng.uniform(); }, n);
  EXPECT_NEAR(um, 0.5, 0.0015);
  EXPECT_NEAR(uv, 1.0 / 12.0, 0.0015);
  const auto [nm, nv] = moments([&] { return rng.normal(3.2, 0.4); }, n);
  EXPECT_NEAR(nm, 3.2, 0.002);
  EXPECT_NEAR(nv, 0.16, 0.002);
  // Shapes below 1 (0.7) and above (2, 25): mean k theta, variance k theta^2.
  for (const double shape : {0.7, 2.0, 25.0}) {
    const double scale = 1.5;
    const auto [gm, gv] = moments([&] { return rng.gamma(shape, scale); }, n);
    EXPECT_NEAR(gm / (shape * scale), 1.0, 0.01) << shape;
    EXPECT_NEAR(gv / (shape * scale * scale), 1.0, 0.03) << shape;
  }
  for (int i = 0; i < 1000; ++i) {
    EXPECT_LT(rng.below(7), 7u);
    EXPECT_GT(rng.gamma(0.7), 0.0);
  }
}

TEST(SeededRandom, ShuffleIsAPermutation) {
  test::Random rng(5);
  std::vector<int> v(1000);
  std::iota(v.begin(), v.end(), 0);
  std::vector<int> w = v;
  rng.shuffle(w);
  EXPECT_NE(w, v);
  std::sort(w.begin(), w.end());
  EXPECT_EQ(w, v);
}

TEST(SeededRandom, ASeedGivesTheseValues) {
  // Any change here changes every randomized test's cases and the
  // benchmark's series.
  test::Random rng(20240611);
  EXPECT_EQ(rng(), 0x0635ef3cd5c35877u);
  EXPECT_EQ(rng.uniform(), 0x1.ecd1d5d61c307p-1);
  EXPECT_EQ(rng.normal(), -0x1.ccbf98ad9d6eap-4);
  EXPECT_EQ(rng.normal(), -0x1.46bd85d9a4689p-3);  // the pair's second
  EXPECT_EQ(rng.gamma(0.7, 1.5), 0x1.9fa224f886024p-6);
  EXPECT_EQ(rng.gamma(2.0, 0.5), 0x1.edfe3cff785cap-2);
}

}  // namespace
}  // namespace kelvaron
