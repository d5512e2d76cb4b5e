#include "probability/log_gamma.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "support/fatal_error.h"

namespace kelvaron {
namespace {

// Distance of `got` from `ref` in units of the float spacing at `ref`.
double float_ulps(float got, long double ref) {
  const float r = static_cast<float>(ref);
  const double ulp = static_cast<double>(std::nextafter(std::fabs(r), std::numeric_limits<float>::infinity()) -
                                         std::fabs(r));
  return static_cast<double>(std::fabs(static_cast<long double>(got) - ref)) / ulp;
}

struct LogGammaCase {
  float x;
  long double ref;
  double ulps;  // tolerance in float ulps of ref
  const char* source;
};

// The known values, each to single-precision accuracy.
const LogGammaCase kKnown[] = {
    {0.5f, 0.57236494292470008707171367567652935L, 1, "ln sqrt(pi)"},
    {3.0f, 0.69314718055994530941723212145817657L, 1, "ln 2"},
    {10.0f, 12.801827480081469611207717874566706L, 1, "ln 9! = ln 362880"},
    {100.0f, 359.13420536957539877604401046028690L, 1, "ln 99!, 35 digits"},
    {1e-30f, 69.0775527866502936786L, 1, "lgammal; about -ln x, x the float nearest 1e-30"},
    {4.5f, 2.4537365708424422205041425034357162L, 1, "ln(105 sqrt(pi) / 16)"},
    {1.5f, -0.12078223763524522234551844578164721L, 1, "ln(sqrt(pi) / 2)"},
    {2.385f, 0.207123900354926816035L, 1, "lgammal"},
    {0.1f, 2.25271263620160081117L, 1, "lgammal of the float nearest 0.1"},
    {37.25f, 96.6198845882781011812L, 1, "lgammal"},
    {1.0e6f, 12815504.5691476116608L, 1, "lgammal"},
    {3.0e36f, 2.48975030565289922647e38L, 1, "lgammal, near the top of the float range"},
};

TEST(LogGamma, KnownValues) {
  for (const auto& c : kKnown) {
    EXPECT_LE(float_ulps(gammln_s(c.x), c.ref), c.ulps) << "x = " << c.x << " (" << c.source << "): got "
                                                      << gammln_s(c.x);
  }
}

TEST(LogGamma, StoredScaleFactorDecidesTheLastBit) {
  // Close to the root at 1 the result is small and finely resolved, and
  // the scale factor taken as the double nearest sqrt(2 pi), one ulp below
  // the stored one, would give 0x1.c48a74p-19 here.
  const float x = std::bit_cast<float>(std::uint32_t{0x3F7FFF9E});  // 0.999994159
  EXPECT_EQ(gammln_s(x), 0x1.c48a76p-19f);
}

TEST(LogGamma, RootsGiveTinyNonZeroValues) {
  // The approximation is off by a few 1e-16 at 1 and 2, and single precision
  // keeps such values: with the six terms summed from zero and c0 added last
  // both come out as -2^-51 (adding c0 first gives exactly 0 at x = 1).
  for (float x : {1.0f, 2.0f}) {
    EXPECT_LT(std::fabs(gammln_s(x)), 2e-15f) << x;
    EXPECT_EQ(gammln_s(x), -0x1p-51f) << x;
  }
}

// A sweep against the library's lgammal over 24 decades of x.  Away from
// the roots the Lanczos error (about 2e-10) is far below a float ulp, so the
// result is within one ulp, and in this sweep it is in fact the float
// nearest lgammal every time (measured: 14487 arguments, misses only near
// the roots); near the roots at 1 and 2, where ln Gamma itself is small,
// the absolute error stays below 1e-9.  A wrong coefficient or a term in
// the wrong place breaks one of the bounds.
TEST(LogGamma, AgreesWithLibraryOverTheRange) {
  int not_nearest = 0;  // away from the roots
  auto check = [&not_nearest](float x) {
    const long double ref = lgammal(static_cast<long double>(x));
    const float got = gammln_s(x);
    if (std::fabs(ref) > 1e-3L) {
      EXPECT_LE(float_ulps(got, ref), 1.0) << "x = " << x;
      if (got != static_cast<float>(ref)) ++not_nearest;
    } else {
      EXPECT_LE(std::fabs(static_cast<long double>(got) - ref), 1e-9L) << "x = " << x;
    }
  };
  for (double lx = -12.0; lx <= 12.0; lx += 0.0037) check(static_cast<float>(std::pow(10.0, lx)));
  // Closely around the roots, where the absolute bound applies.
  for (float root : {1.0f, 2.0f}) {
    for (float d = -2e-3f; d <= 2e-3f; d += 1e-6f) check(root + d);
  }
  EXPECT_EQ(not_nearest, 0);
}

TEST(LogGamma, RecurrenceHolds) {
  // ln Gamma(x + 1) - ln Gamma(x) = ln x, up to the rounding of both results.
  for (float x : {0.3f, 1.7f, 2.385f, 6.25f, 17.0f, 123.456f}) {
    const double lhs = static_cast<double>(gammln_s(x + 1.0f)) - static_cast<double>(gammln_s(x));
    const double tol = 2e-7 * std::fmax(1.0, std::fabs(static_cast<double>(gammln_s(x + 1.0f))));
    EXPECT_NEAR(lhs, std::log(static_cast<double>(x)), tol) << x;
  }
}

struct BadArgument {
  float x;
  const char* what;
};

using LogGammaStops = test::ThrowingErrorHandler;

TEST_F(LogGammaStops, NonPositiveOrNaNArgumentStops) {
  const BadArgument cases[] = {
      {0.0f, "zero"},
      {-0.0f, "negative zero"},
      {-1.0f, "negative"},
      {-std::numeric_limits<float>::denorm_min(), "smallest negative"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FATAL_ERROR(gammln_s(c.x), " nrerror: an assertion failed with this tag:gammln_s arg",
                       "program terminated by assert1");
  }
}

TEST(LogGamma, SmallestPositiveArgumentsPass) {
  // Only the sign is checked: the smallest subnormal is a valid argument.
  const float tiny = std::numeric_limits<float>::denorm_min();
  EXPECT_LE(float_ulps(gammln_s(tiny), lgammal(static_cast<long double>(tiny))), 1.0);
}

}  // namespace
}  // namespace kelvaron
