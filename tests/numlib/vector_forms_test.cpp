// The vector forms gammln_v, gammp_v, gser_v and gcf_v: agreement with the
// scalar forms element by element, the pass structure (one slow element
// holds up, or ends, the whole call), the optional gln output, and every
// stop with its exact lines.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/fp_model.h"
#include "numlib/incomplete_gamma_vector.h"
#include "numlib/log_gamma_vector.h"
#include "probability/incomplete_gamma.h"
#include "probability/log_gamma.h"
#include "support/fatal_error.h"

namespace kelvaron {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

using VectorForms = test::ThrowingErrorHandler;

ArrayView<const float> cv(const std::vector<float>& v) { return view(v); }

// Pairs (a, x) over both methods and their boundary: x = 0, small x, x just
// below and at a + 1, and far beyond.  Elements finish after 1 to 93
// passes (a = 300, x = a + 0.9), so most are done long before the last.
struct Sweep {
  std::vector<float> a, x;
};
Sweep sweep() {
  // The first and third a are two of the three arguments where gammln_v
  // and gammln_s differ (the other is 1).
  const std::vector<float> as = {0x1.efbf36p-1f, 0x1.405caep+0f, 0.1f, 0.5f, 1.0f, 2.5f,
                                 7.3f, 10.0f, 33.3f, 100.0f, 300.0f};
  Sweep s;
  for (float a : as) {
    const std::vector<float> xs = {0.0f, 1e-20f, 0.01f, 0.3f * a, a, single(wide(a) + 0.9), single(wide(a) + 1.0),
                                   1.5f * a + 2.0f, 3.0f * a + 7.0f, 10.0f * a + 30.0f};
    for (float x : xs) {
      s.a.push_back(a);
      s.x.push_back(x);
    }
  }
  return s;
}

// gammln differs between the forms at this a (it decides whether a result
// may differ in its last bit).
bool log_gamma_forms_differ(float a) {
  return bits(gammln_v(cv(std::vector<float>{a}))[0]) != bits(gammln_s(a));
}

// Spread a vector over every third element of a larger one, so the vector
// forms have to follow the stride.
struct Spread {
  std::vector<float> storage;
  ArrayView<const float> view;
};
Spread spread(const std::vector<float>& v) {
  Spread s;
  s.storage.assign(3 * v.size() + 1, kNaN);
  for (std::size_t i = 0; i < v.size(); ++i) s.storage[3 * i + 1] = v[i];
  s.view = {s.storage.data() + 1, static_cast<std::int32_t>(v.size()), 3 * sizeof(float)};
  return s;
}

TEST_F(VectorForms, LogGammaAgreesWithTheScalarFormButForItsLastBitDifferences) {
  // Over every positive float the two forms differ at three arguments only;
  // at 1, gammln_s sums the correction terms first and lands on -2^-51, the
  // vector form starts from c0 and gives exactly 0.
  struct Case {
    float x, scalar, vector;
  };
  const std::vector<Case> differ = {
      {1.0f, -0x1p-51f, 0.0f},
      {0x1.efbf36p-1f, 0x1.3a00b6p-6f, 0x1.3a00b4p-6f},
      {0x1.405caep+0f, -0x1.93d584p-4f, -0x1.93d586p-4f},
  };
  for (const Case& c : differ) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(bits(gammln_s(c.x)), bits(c.scalar));
    EXPECT_EQ(bits(gammln_v(cv(std::vector<float>{c.x}))[0]), bits(c.vector));
  }
  std::vector<float> xs;
  for (float x = 1e-30f; x < 1e30f; x *= 1.37f) xs.push_back(x);
  for (float x = 0.05f; x < 30.0f; x += 0.05f) xs.push_back(x);
  const Spread s = spread(xs);
  const std::vector<float> v = gammln_v(s.view);
  ASSERT_EQ(v.size(), xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (xs[i] == 1.0f) continue;
    EXPECT_EQ(bits(v[i]), bits(gammln_s(xs[i]))) << "x = " << xs[i];
  }
  EXPECT_TRUE(gammln_v(cv(std::vector<float>{})).empty());
}

TEST_F(VectorForms, GammpAgreesWithTheScalarFormElementByElement) {
  Sweep s = sweep();
  // The series converges on exactly its 100th pass here.
  s.a.push_back(360.0f);
  s.x.push_back(360.0f);
  const Spread a = spread(s.a), x = spread(s.x);
  const std::vector<float> p = gammp_v(a.view, x.view);
  ASSERT_EQ(p.size(), s.a.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (log_gamma_forms_differ(s.a[i])) continue;
    EXPECT_EQ(bits(p[i]), bits(gammp_s(s.a[i], s.x[i]))) << "a = " << s.a[i] << ", x = " << s.x[i];
  }
  const std::vector<float> edge = gammp_v(cv({1.0f, 1.0f}), cv({0.0f, 3.0f}));
  EXPECT_EQ(edge[0], 0.0f);
  EXPECT_NEAR(edge[1], 0.95021f, 1e-5f);
  EXPECT_TRUE(gammp_v(cv({}), cv({})).empty());
}

TEST_F(VectorForms, SeriesAndFractionAgreeWithTheirScalarFormsAndFillGln) {
  // The series up to x = a + 1, the fraction from x = a + 0.9 on, so both
  // run on the boundary as well, where gammp_v uses only one of them.
  const Sweep s = sweep();
  std::vector<float> a, x;
  for (std::size_t i = 0; i < s.a.size(); ++i) {
    if (wide(s.x[i]) > wide(s.a[i]) + 1.0) continue;
    a.push_back(s.a[i]);
    x.push_back(s.x[i]);
  }
  std::vector<float> gln(a.size() + 2, -7.0f);
  const std::vector<float> series = gser_v(cv(a), cv(x), view(gln));
  const std::vector<float> g = gammln_v(cv(a));
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "a = " << a[i] << ", x = " << x[i]);
    EXPECT_EQ(bits(gln[i]), bits(g[i]));  // also where x = 0
    if (log_gamma_forms_differ(a[i])) continue;
    float scalar_gln = -1.0f;
    EXPECT_EQ(bits(series[i]), bits(gser_s(a[i], x[i], &scalar_gln)));
    // gser_s leaves gln unwritten for x = 0.
    EXPECT_EQ(bits(scalar_gln), x[i] == 0.0f ? bits(-1.0f) : bits(gln[i]));
  }
  // Elements of gln beyond the first n are left as they were.
  EXPECT_EQ(gln[a.size()], -7.0f);
  EXPECT_EQ(gln[a.size() + 1], -7.0f);

  std::vector<float> fa, fx;
  for (std::size_t i = 0; i < s.a.size(); ++i) {
    if (s.x[i] != 0.0f && wide(s.x[i]) < wide(s.a[i]) + 0.9) continue;
    fa.push_back(s.a[i]);
    fx.push_back(s.x[i]);
  }
  // gln as every other element of a longer array.
  std::vector<float> spaced(2 * fa.size(), -7.0f);
  const std::vector<float> fraction = gcf_v(cv(fa), cv(fx), strided(spaced, 1, static_cast<std::int32_t>(fa.size()), 2));
  const std::vector<float> fg = gammln_v(cv(fa));
  for (std::size_t i = 0; i < fa.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "a = " << fa[i] << ", x = " << fx[i]);
    EXPECT_EQ(bits(spaced[2 * i]), bits(fg[i]));
    EXPECT_EQ(spaced[2 * i + 1], -7.0f);
    if (log_gamma_forms_differ(fa[i])) continue;
    EXPECT_EQ(bits(fraction[i]), bits(gcf_s(fa[i], fx[i])));
  }
}

TEST_F(VectorForms, ZeroArgumentsFinishAtOnce) {
  const std::vector<float> a = {2.0f, 3.0f};
  const std::vector<float> x = {0.0f, -0.0f};
  EXPECT_EQ(gser_v(cv(a), cv(x)), (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(gcf_v(cv(a), cv(x)), (std::vector<float>{1.0f, 1.0f}));
}

// ---- stops ----

const std::string kAssertion = " nrerror: an assertion failed with this tag:";
const std::string kSize = " nrerror: an assert_eq failed with this tag:";

struct StopCase {
  const char* name;
  std::vector<float> a, x;
  std::string line, stop_text;
};

TEST_F(VectorForms, GammpChecksCountsAndArguments) {
  const std::string args = kAssertion + "gammp_v args";
  const std::string assert2 = "program terminated by assert2";
  const std::vector<StopCase> cases = {
      {"counts differ", {1, 2}, {1}, kSize + "gammp_v", "program terminated by assert_eq2"},
      {"x < 0", {1, 2}, {1, -1e-30f}, args, assert2},
      {"a = 0", {1, 0}, {1, 1}, args, assert2},
      {"a < 0", {-1, 1}, {1, 1}, args, assert2},
      {"a NaN", {kNaN}, {1}, args, assert2},
      {"x NaN", {1}, {kNaN}, args, assert2},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FATAL_ERROR(gammp_v(cv(c.a), cv(c.x)), c.line, c.stop_text);
  }
  // x = -0 passes the ordered comparison.
  EXPECT_EQ(gammp_v(cv({1}), cv({-0.0f})), (std::vector<float>{0.0f}));
}

TEST_F(VectorForms, SeriesAndFractionCheckCounts) {
  const std::vector<float> two = {1, 2}, three = {1, 2, 3};
  EXPECT_FATAL_ERROR(gser_v(cv(two), cv(three)), kSize + "gser_v", "program terminated by assert_eq2");
  EXPECT_FATAL_ERROR(gcf_v(cv(three), cv(two)), kSize + "gcf_v", "program terminated by assert_eq2");
}

TEST_F(VectorForms, OneSlowElementEndsTheWholeCallWithTheVectorMessage) {
  // Every other element converges within a few passes.
  const std::string series = " nrerror: a too large, ITMAX too small in gser_v";
  const std::string fraction = " nrerror: a too large, ITMAX too small in gcf_v";
  const std::string nrerror = "program terminated by nrerror";
  const std::vector<float> sa = {1, 400, 2}, sx = {0.5f, 400, 1};
  const std::vector<float> fa = {1, 8000, 2}, fx = {5, 8001, 9};
  EXPECT_FATAL_ERROR(gser_v(cv(sa), cv(sx)), series, nrerror);
  EXPECT_FATAL_ERROR(gammp_v(cv(sa), cv(sx)), series, nrerror);
  EXPECT_FATAL_ERROR(gcf_v(cv(fa), cv(fx)), fraction, nrerror);
  EXPECT_FATAL_ERROR(gammp_v(cv(fa), cv(fx)), fraction, nrerror);
  // The iteration limit is checked before the room in gln.
  std::vector<float> short_gln(1);
  EXPECT_FATAL_ERROR(gser_v(cv(sa), cv(sx), view(short_gln)), series, nrerror);
  // Converging on the 100th pass (a = x = 360) is success.
  EXPECT_EQ(bits(gser_v(cv({360}), cv({360}))[0]), bits(gser_s(360, 360)));
}

TEST_F(VectorForms, GlnShorterThanAStops) {
  const std::vector<float> a = {1, 2, 3}, x = {0.5f, 0.5f, 0.5f};
  std::vector<float> gln(2);
  EXPECT_FATAL_ERROR(gser_v(cv(a), cv(x), view(gln)), " nrerror: gser: Not enough space for gln",
                     "program terminated by nrerror");
  EXPECT_FATAL_ERROR(gcf_v(cv(a), cv(x), view(gln)), " nrerror: gcf: Not enough space for gln",
                     "program terminated by nrerror");
  // No room is needed when there are no elements.
  std::vector<float> none;
  EXPECT_TRUE(gser_v(cv({}), cv({}), view(none)).empty());
}

TEST_F(VectorForms, LogGammaChecksEveryElementFirst) {
  EXPECT_FATAL_ERROR(gammln_v(cv({2.0f, 0.5f, 0.0f, 3.0f})), kAssertion + "gammln_v arg",
                     "program terminated by assert1");
  EXPECT_FATAL_ERROR(gammln_v(cv({kNaN})), kAssertion + "gammln_v arg", "program terminated by assert1");
  EXPECT_FATAL_ERROR(gammln_v(cv({-1.0f, 2.0f})), kAssertion + "gammln_v arg", "program terminated by assert1");
}

}  // namespace
}  // namespace kelvaron
