#include "probability/incomplete_gamma.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "probability/incomplete_gamma_detail.h"
#include "probability/log_gamma.h"
#include "support/fatal_error.h"
#include "support/numerical_stop.h"

namespace kelvaron {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Q(a, x) = e^-x sum_{k < a} x^k / k! for whole a, in long double: the
// reference for whole a, independent of both methods.
long double poisson_q(int a, float xf) {
  const long double x = xf;
  long double q = 0.0L;
  for (int k = 0; k < a; ++k) q += expl(k * logl(x) - x - lgammal(k + 1.0L));
  return q;
}

double float_ulp(double v) {
  const float f = std::fabs(static_cast<float>(v));
  return static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity()) - f);
}

// What the single-precision roundings can cost, relative to the value of
// the method (P for the series, Q for the continued fraction): ln Gamma(a)
// and the prefactor's exponent are each held in single precision, so each
// can be off by half an ulp, which moves exp(E) by as much relative; the
// running values of the method add a few units of 2^-24.
double rounding_budget(float a, float x) {
  const double g = static_cast<double>(gammln_s(a));
  const double e = static_cast<double>(a) * std::log(static_cast<double>(x)) - static_cast<double>(x) - g;
  return 0.5 * (float_ulp(g) + float_ulp(e)) + 8.0 * 0x1p-24;
}

struct ValueCase {
  float a, x;
  long double ref;  // P(a, x)
  double ulps;      // a fixed tolerance in float ulps, or 0 for the rounding budget
  const char* source;
};

TEST(IncompleteGamma, KnownValues) {
  const ValueCase cases[] = {
      {1.0f, 1.0f, -expm1l(-1.0L), 2, "1 - e^-1 (series)"},
      {1.0f, 3.0f, -expm1l(-3.0L), 2, "1 - e^-3 (continued fraction)"},
      {0.5f, 0.5f, erfl(sqrtl(0.5L)), 2, "erf(sqrt 0.5) (series)"},
      {1.0f, 0.125f, -expm1l(-0.125L), 0, "1 - e^-x (series)"},
      {0.5f, 4.0f, erfl(2.0L), 0, "erf 2 (continued fraction)"},
      {10.0f, 11.0f, 1.0L - poisson_q(10, 11.0f), 0, "Poisson sum; x = a + 1, continued fraction"},
      {10.0f, 10.9f, 1.0L - poisson_q(10, 10.9f), 0, "Poisson sum; just below a + 1, series"},
      {3.0f, 0.3f, 1.0L - poisson_q(3, 0.3f), 0, "Poisson sum (series)"},
      {3.0f, 20.0f, 1.0L - poisson_q(3, 20.0f), 0, "Poisson sum (continued fraction)"},
      {40.0f, 20.0f, 1.0L - poisson_q(40, 20.0f), 0, "Poisson sum (series, small P)"},
      // ln Gamma(300) = 1407.4 in single precision is off by up to 6e-5,
      // which moves P by 3e-5: the computed result is 0.50770, the exact
      // one 0.507678.
      {300.0f, 300.0f, 1.0L - poisson_q(300, 300.0f), 0, "Poisson sum"},
  };
  for (const auto& c : cases) {
    const float got = gammp_s(c.a, c.x);
    const bool series = static_cast<double>(c.x) < static_cast<double>(c.a) + 1.0;
    const double method_value = static_cast<double>(series ? c.ref : 1.0L - c.ref);
    const double tol = c.ulps > 0 ? c.ulps * float_ulp(static_cast<double>(c.ref))
                                  : 2.0 * float_ulp(static_cast<double>(c.ref)) +
                                        method_value * rounding_budget(c.a, c.x);
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(c.ref), tol)
        << "a = " << c.a << ", x = " << c.x << " (" << c.source << ")";
  }
  // The method's own values, pinned to five digits (mpmath.gammainc gives
  // 0.507678 at (300, 300), 0.659489 at (10, 11) and 0.648539 at (10, the
  // float nearest 10.9)).
  EXPECT_NEAR(gammp_s(300.0f, 300.0f), 0.50770f, 5e-6f);
  EXPECT_NEAR(gammp_s(10.0f, 11.0f), 0.65949f, 5e-6f);
  EXPECT_NEAR(gammp_s(10.0f, 10.9f), 0.64854f, 5e-6f);
}

TEST(IncompleteGamma, MethodSplitsAtAPlusOne) {
  // x = a + 1 belongs to the continued fraction, anything below to the series.
  EXPECT_EQ(gammp_s(10.0f, 11.0f), static_cast<float>(1.0 - static_cast<double>(gcf_s(10.0f, 11.0f))));
  EXPECT_EQ(gammp_s(10.0f, 10.9f), gser_s(10.0f, 10.9f));
  const float below = std::nextafter(11.0f, 0.0f);
  EXPECT_EQ(gammp_s(10.0f, below), gser_s(10.0f, below));
}

using IncompleteGammaStops = test::ThrowingErrorHandler;

TEST_F(IncompleteGammaStops, APlusOneIsNotRoundedToSingle) {
  // At a = 2^24, a + 1 rounds back to a in single precision; in double it
  // does not, so x = a stays with the series, which cannot converge there.
  EXPECT_FATAL_ERROR(gammp_s(0x1p24f, 0x1p24f), " nrerror: a too large, ITMAX too small in gser_s",
                     "program terminated by nrerror");
}

TEST(IncompleteGamma, ZeroXGivesZero) {
  for (float a : {1e-20f, 0.5f, 1.0f, 7.25f, 1000.0f, 1e30f}) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(gammp_s(a, 0.0f)), 0u) << a;
    EXPECT_EQ(gammp_s(a, -0.0f), 0.0f) << a;
  }
}

TEST(IncompleteGamma, VanishingPrefactorGivesExactZero) {
  // a ln x - x - ln Gamma(a) is about -153 at a = 1000, x = 500.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(gammp_s(1000.0f, 500.0f)), 0u);
}

TEST(IncompleteGamma, ExponentFloorIsInclusive) {
  // Q(1, x) = e^-x.  At x = 92.5568237 (bits 0x42B91D18) the rounded exponent
  // is exactly -88.02899932861328, which gives 0; one float lower it lies
  // just above and the ordinary exponential gives a subnormal result.
  const float at = std::bit_cast<float>(std::uint32_t{0x42B91D18});
  const float floor = std::bit_cast<float>(std::uint32_t{0xC2B00ED9});
  auto exponent = [](float x) {
    return static_cast<float>((std::log(static_cast<double>(x)) - static_cast<double>(x)) -
                              static_cast<double>(gammln_s(1.0f)));
  };
  const float below = std::nextafter(at, 0.0f);
  ASSERT_EQ(exponent(at), floor);
  ASSERT_GT(exponent(below), floor);
  EXPECT_EQ(gcf_s(1.0f, at), 0.0f);
  const float q = gcf_s(1.0f, below);
  EXPECT_GT(q, 0.0f);
  EXPECT_NEAR(static_cast<double>(q), std::exp(static_cast<double>(exponent(below))) / static_cast<double>(below),
              1e-44);
}

TEST(IncompleteGamma, ZeroXLeavesGlnAlone) {
  const float sentinel = -12345.5f;
  for (float x : {0.0f, -0.0f}) {
    float gln = sentinel;
    EXPECT_EQ(gser_s(2.5f, x, &gln), 0.0f);
    EXPECT_EQ(gln, sentinel);
    EXPECT_EQ(gcf_s(2.5f, x, &gln), 1.0f);
    EXPECT_EQ(gln, sentinel);
  }
}

TEST(IncompleteGamma, GlnReceivesLogGammaOfA) {
  struct Case {
    float a, x;
  };
  // Both methods, including one whose prefactor vanishes.
  const Case cases[] = {{0.5f, 0.2f}, {10.0f, 10.9f}, {1000.0f, 500.0f}, {2.385f, 1.0f},
                        {10.0f, 11.0f}, {3.0f, 100.0f}, {0.25f, 40.0f}};
  for (const auto& c : cases) {
    float gln = 0.0f;
    if (static_cast<double>(c.x) < static_cast<double>(c.a) + 1.0) {
      EXPECT_EQ(gser_s(c.a, c.x, &gln), gser_s(c.a, c.x)) << c.a << ", " << c.x;
    } else {
      EXPECT_EQ(gcf_s(c.a, c.x, &gln), gcf_s(c.a, c.x)) << c.a << ", " << c.x;
    }
    EXPECT_EQ(gln, gammln_s(c.a)) << c.a << ", " << c.x;
  }
}

TEST(IncompleteGamma, SeriesAndFractionAreComplementary) {
  // Near x = a + 1 both methods converge; P + Q = 1 up to their roundings.
  struct Case {
    float a, x;
  };
  const Case cases[] = {{3.0f, 3.5f}, {3.0f, 4.5f}, {20.0f, 20.5f}, {20.0f, 23.0f}, {0.75f, 1.6f}, {55.5f, 57.0f}};
  for (const auto& c : cases) {
    const double sum = static_cast<double>(gser_s(c.a, c.x)) + static_cast<double>(gcf_s(c.a, c.x));
    EXPECT_NEAR(sum, 1.0, rounding_budget(c.a, c.x)) << c.a << ", " << c.x;
  }
}

// Regression values of the evaluation order, bit for bit.  Each is
// changed by one of the plausible slips: keeping the prefactor's exponent in
// double (all of them), or rounding t * x to single before the division by p
// in the series (the two at a = 4.5).
struct BitsCase {
  float a, x;
  std::uint32_t bits;
};

TEST(IncompleteGamma, EvaluationOrderIsKept) {
  const BitsCase series[] = {
      {0.5f, 1.1f, 0x3F5CAB56},     // 0.861989379
      {4.5f, 2.7f, 0x3E4EB4A2},     // 0.201860934
      {4.5f, 5.3f, 0x3F3224D0},     // 0.695874214
      {23.5f, 9.6f, 0x38DD6198},    // 0.000105562794
      {150.5f, 70.0f, 0x246B565D},  // 5.10306547e-17
  };
  for (const auto& c : series) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(gser_s(c.a, c.x)), c.bits) << c.a << ", " << c.x;
    EXPECT_EQ(gammp_s(c.a, c.x), gser_s(c.a, c.x));
  }
  const BitsCase fraction[] = {
      {1.5f, 5.3f, 0x3C66F9DF},    // 0.0140976598
      {2.385f, 9.6f, 0x3ABE457B},  // 0.00145165564
      {10.0f, 30.0f, 0x36EEF758},  // 7.12174733e-06
      {0.5f, 70.0f, 0x0B0A386A},   // 2.66202745e-32
  };
  for (const auto& c : fraction)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(gcf_s(c.a, c.x)), c.bits) << c.a << ", " << c.x;
}

// Number of passes a method takes, from the shared pass bodies; used only to
// show that the fixtures below sit where the text says.
int series_passes(float a, float x) {
  float p = a, s = static_cast<float>(1.0 / static_cast<double>(a)), t = s;
  for (int n = 1; n <= 1000; ++n)
    if (igamma::series_pass(x, p, t, s)) return n;
  return -1;
}
int fraction_passes(float a, float x) {
  float B, U, V, H;
  igamma::fraction_start(a, x, B, U, V, H);
  for (std::int32_t i = 1; i <= 1000; ++i)
    if (igamma::fraction_pass(a, i, B, U, V, H)) return i;
  return -1;
}

TEST(IncompleteGamma, ConvergenceOnTheLastPassSucceeds) {
  // Run in a child, so that a limit one pass too short shows as a failure
  // here instead of ending the test program.
  const float x_series = std::nextafter(350.0f, 0.0f);
  ASSERT_EQ(series_passes(349.0f, x_series), 100);
  const auto series = test::run_bounded([=] { return gammp_s(349.0f, x_series); }, 20);
  ASSERT_EQ(series.how, test::Ending::returned) << series.output;
  const long double p_ref = 1.0L - poisson_q(349, x_series);
  EXPECT_NEAR(static_cast<double>(series.value), static_cast<double>(p_ref),
              static_cast<double>(p_ref) * rounding_budget(349.0f, x_series));

  ASSERT_EQ(fraction_passes(5763.0f, 5764.0f), 100);
  const auto fraction = test::run_bounded([] { return gcf_s(5763.0f, 5764.0f); }, 20);
  ASSERT_EQ(fraction.how, test::Ending::returned) << fraction.output;
  const long double q_ref = poisson_q(5763, 5764.0f);
  EXPECT_NEAR(static_cast<double>(fraction.value), static_cast<double>(q_ref),
              static_cast<double>(q_ref) * rounding_budget(5763.0f, 5764.0f));
  EXPECT_EQ(series_passes(300.0f, 300.0f), 92);
}

struct LimitCase {
  float a, x;
  const char* message;
};

TEST_F(IncompleteGammaStops, IterationLimitStops) {
  const LimitCase cases[] = {
      {400.0f, 400.0f, "a too large, ITMAX too small in gser_s"},
      {400.0f, 398.4f, "a too large, ITMAX too small in gser_s"},
      {356.5f, std::nextafter(357.5f, 0.0f), "a too large, ITMAX too small in gser_s"},  // 101 passes
      {5937.0f, 5938.0f, "a too large, ITMAX too small in gcf_s"},                        // 101 passes
  };
  ASSERT_EQ(series_passes(400.0f, 400.0f), 105);
  ASSERT_EQ(series_passes(356.5f, std::nextafter(357.5f, 0.0f)), 101);
  ASSERT_EQ(fraction_passes(5937.0f, 5938.0f), 101);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a = " << c.a << ", x = " << c.x);
    EXPECT_FATAL_ERROR(gammp_s(c.a, c.x), std::string(" nrerror: ") + c.message, "program terminated by nrerror");
  }
  // The methods themselves, called directly.
  EXPECT_FATAL_ERROR(gser_s(400.0f, 400.0f), " nrerror: a too large, ITMAX too small in gser_s",
                     "program terminated by nrerror");
  EXPECT_FATAL_ERROR(gcf_s(5937.0f, 5938.0f), " nrerror: a too large, ITMAX too small in gcf_s",
                     "program terminated by nrerror");
}

TEST(IncompleteGamma, CheckedFormReportsTheLimitAndKeepsTheBits) {
  // The cases that stop gammp_s above are reported, with the stop texts of
  // the scalar methods; on a grid the checked form ends as gammp_s does:
  // the same bits, or the limit whose text gammp_s stops with.
  const LimitCase limits[] = {
      {400.0f, 400.0f, "a too large, ITMAX too small in gser_s"},
      {356.5f, std::nextafter(357.5f, 0.0f), "a too large, ITMAX too small in gser_s"},
      {5937.0f, 5938.0f, "a too large, ITMAX too small in gcf_s"},
  };
  for (const auto& c : limits) {
    const GammaValue r = gammp_checked(c.a, c.x);
    EXPECT_NE(r.limit, GammaLimit::none) << c.a;
    EXPECT_EQ(gamma_limit_text(r.limit), c.message) << c.a;
  }
  for (float a : {0.5f, 1.0f, 2.385f, 10.0f, 349.0f, 5763.0f}) {
    for (float x : {0.0f, 0.1f, a * 0.5f, std::nextafter(a + 1.0f, 0.0f), a + 1.0f, a * 2.0f, 9000.0f}) {
      const GammaValue r = gammp_checked(a, x);
      const auto direct = test::run_bounded([=] { return gammp_s(a, x); }, 20);
      if (r.limit == GammaLimit::none) {
        ASSERT_EQ(direct.how, test::Ending::returned) << a << ", " << x << ": " << direct.output;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), std::bit_cast<std::uint32_t>(direct.value)) << a << ", " << x;
      } else {
        ASSERT_EQ(direct.how, test::Ending::stopped) << a << ", " << x;
        EXPECT_NE(direct.output.find(std::string(" nrerror: ") + std::string(gamma_limit_text(r.limit))),
                  std::string::npos)
            << a << ", " << x << ": " << direct.output;
      }
    }
  }
  EXPECT_TRUE(gamma_limit_text(GammaLimit::none).empty());
}

struct BadArgs {
  float a, x;
  const char* what;
};

// The descriptive names call the short ones: the same bits, the same ln
// Gamma(a) handed back, the arguments in their order (a != x throughout).
TEST(IncompleteGamma, DescriptiveNamesGiveTheShortNamesBits) {
  const struct {
    float a, x;
  } cases[] = {{0.5f, 2.385f}, {3.75f, 1.25f}, {10.0f, 14.5f}, {57.0f, 49.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.x);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(gamma_p(c.a, c.x)), std::bit_cast<std::uint32_t>(gammp_s(c.a, c.x)));
    float gln_new = 0.0f, gln_old = 0.0f;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(gamma_p_series(c.a, c.x, &gln_new)),
              std::bit_cast<std::uint32_t>(gser_s(c.a, c.x, &gln_old)));
    EXPECT_EQ(gln_new, gln_old);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(gamma_q_fraction(c.a, c.x, &gln_new)),
              std::bit_cast<std::uint32_t>(gcf_s(c.a, c.x, &gln_old)));
    EXPECT_EQ(gln_new, gln_old);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(log_gamma(c.a)), std::bit_cast<std::uint32_t>(gammln_s(c.a)));
  }
}

TEST_F(IncompleteGammaStops, BadArgumentsStop) {
  const BadArgs cases[] = {
      {0.0f, 1.0f, "a = 0"},
      {-0.0f, 1.0f, "a = -0"},
      {-2.0f, 1.0f, "a < 0"},
      {1.0f, -1e-30f, "x < 0"},
      {-1.0f, -1.0f, "both negative"},
      {kNaN, 1.0f, "a NaN"},
      {1.0f, kNaN, "x NaN"},
      {1.0f, -std::numeric_limits<float>::infinity(), "x = -Inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FATAL_ERROR(gammp_s(c.a, c.x), " nrerror: an assertion failed with this tag:gammp_s args",
                       "program terminated by assert2");
  }
}

}  // namespace
}  // namespace kelvaron
