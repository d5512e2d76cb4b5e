// Centred, backward and grid windows, npmin and ends = 'all': windows worked
// by hand on a small series, and the constant-time ways held bit for bit to
// a plain implementation that tests every point against every anchor and
// sums the members in index order.
#include "stats/window_shapes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/fp_model.h"
#include "support/series.h"
#include "support/splitmix64.h"

namespace kelvaron {
namespace {

using Anchor = WindowShape::Anchor;
using test::series_of;

WindowShape shape_of(Anchor anchor, float tstep = 0.0f, std::int32_t npmin = 1, bool to_end = false) {
  WindowShape s;
  s.anchor = anchor;
  s.grid = tstep > 0.0f;
  s.tstep = tstep;
  s.npmin = npmin;
  s.to_end = to_end;
  return s;
}

// The windows as the rules state them, one anchor and one point at a time.
WindowTable plain_windows(float tseg, const WindowShape& shape, const SeriesStore& s) {
  WindowTable w;
  const std::size_t n = static_cast<std::size_t>(s.npts);
  const double ts = wide(tseg), half = wide(tseg) / 2.0;
  const auto member = [&](std::size_t i, double a) {
    const double d = wide(s.t[i]) - a;
    switch (shape.anchor) {
      case Anchor::forward: return d >= 0.0 && d <= ts;
      case Anchor::centred: return std::fabs(d) <= half;
      case Anchor::backward: return a - wide(s.t[i]) <= ts && a - wide(s.t[i]) >= 0.0;
    }
    return false;
  };
  const float nan = single(default_nan());
  // false: the scan ends before this window.
  const auto add = [&](float a, const std::vector<std::size_t>& points) {
    bool late = false;
    for (std::size_t i : points) late = late || i + 2 >= n;
    if (late && !shape.to_end) return false;
    w.anchor.push_back(a);
    w.np.push_back(static_cast<std::int32_t>(points.size()));
    if (points.empty() || static_cast<std::int32_t>(points.size()) < shape.npmin) {
      w.tmean.push_back(nan);
      w.xmean.push_back(nan);
      w.var.push_back(nan);
      return true;
    }
    const double dm = static_cast<double>(points.size());
    double st = 0.0, sx = 0.0;
    for (std::size_t i : points) {
      st = fp::add(st, wide(s.t[i]));
      sx = fp::add(sx, wide(s.x[i]));
    }
    const float xm = single(fp::div(sx, dm));
    double ss = 0.0;
    for (std::size_t i : points) {
      const double d = fp::sub(wide(s.x[i]), wide(xm));
      ss = fp::add(ss, fp::mul(d, d));
    }
    w.tmean.push_back(single(fp::div(st, dm)));
    w.xmean.push_back(xm);
    w.var.push_back(single(fp::div(ss, dm - 1.0)));
    return true;
  };
  std::vector<std::size_t> points;
  if (shape.anchor == Anchor::forward && !shape.grid) {
    // Today's probe from each point: every later point up to the first more
    // than tseg after it, a NaN difference kept.
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t j = k + 1;
      while (j < n && !(fp::sub(wide(s.t[j]), wide(s.t[k])) > ts)) ++j;
      points.clear();
      for (std::size_t i = k; i < j; ++i) points.push_back(i);
      if (!add(s.t[k], points)) break;
    }
  } else if (n > 0) {
    const double t0 = wide(shape.tstart_given ? shape.tstart : s.t[0]);
    for (std::size_t k = 0;; ++k) {
      float a = 0.0f;
      if (shape.grid) {
        a = single(t0 + static_cast<double>(k) * wide(shape.tstep));
        if (!(a <= s.t[n - 1])) break;
      } else {
        if (k == n) break;
        a = s.t[k];
      }
      points.clear();
      for (std::size_t i = 0; i < n; ++i) {
        if (member(i, wide(a))) points.push_back(i);
      }
      if (!add(a, points)) break;
    }
  }
  w.nwin = static_cast<std::int32_t>(w.np.size());
  return w;
}

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float f : v) b.push_back(std::bit_cast<std::uint32_t>(f));
  return b;
}

void expect_same(const WindowTable& got, const WindowTable& want, const std::string& what) {
  ASSERT_EQ(got.nwin, want.nwin) << what;
  ASSERT_EQ(got.np, want.np) << what;
  EXPECT_EQ(bits(got.anchor), bits(want.anchor)) << what;
  EXPECT_EQ(bits(got.tmean), bits(want.tmean)) << what;
  EXPECT_EQ(bits(got.xmean), bits(want.xmean)) << what;
  EXPECT_EQ(bits(got.var), bits(want.var)) << what;
}

// Times with two equal (2, 2) and a gap longer than tseg (5 to 9); tseg 2.
SeriesStore hand_series() { return series_of({1, 2, 2, 4, 5, 9, 10, 11}, {1, 4, 2, 8, 3, 1, 2, 5}); }

TEST(WindowShapes, HandWorkedWindows) {
  struct Case {
    const char* what;
    WindowShape shape;
    std::vector<float> anchor;
    std::vector<std::int32_t> np;
    std::vector<float> xmean;  // NaN: fewer than npmin points
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  WindowShape from_zero = shape_of(Anchor::forward, 3.0f, 1, true);
  from_zero.tstart_given = true;
  from_zero.tstart = 0.0f;
  const Case cases[] = {
      // Today's windows, to the end: the scan does not stop before 10 and 11.
      {"forward, ends all",
       shape_of(Anchor::forward, 0.0f, 1, true),
       {1, 2, 2, 4, 5, 9, 10, 11},
       {3, 3, 2, 2, 1, 3, 2, 1},
       {7.0f / 3, 14.0f / 3, 5, 5.5f, 3, 8.0f / 3, 3.5f, 5}},
      // |t - a| <= 1: the points at 1 and 2 belong to both equal anchors;
      // the window at 9 would hold point 10 (n-2): the scan ends there.
      {"centred",
       shape_of(Anchor::centred),
       {1, 2, 2, 4, 5},
       {3, 3, 3, 2, 2},
       {7.0f / 3, 7.0f / 3, 7.0f / 3, 5.5f, 5.5f}},
      {"centred, ends all, npmin 3",
       shape_of(Anchor::centred, 0.0f, 3, true),
       {1, 2, 2, 4, 5, 9, 10, 11},
       {3, 3, 3, 2, 2, 2, 3, 2},
       {7.0f / 3, 7.0f / 3, 7.0f / 3, nan, nan, nan, 8.0f / 3, nan}},
      // a - 2 <= t <= a: the anchor at 2 takes both points at 2 and the one
      // at 1; the one at 4 those at 2, 2 and 4.
      {"backward, ends all",
       shape_of(Anchor::backward, 0.0f, 1, true),
       {1, 2, 2, 4, 5, 9, 10, 11},
       {1, 3, 3, 3, 2, 1, 2, 3},
       {1, 7.0f / 3, 7.0f / 3, 14.0f / 3, 5.5f, 1, 1.5f, 8.0f / 3}},
      // Anchors 1, 2.5, 4, 5.5, 7 (no point: np 0), 8.5, then 10 would hold
      // point 10: the scan ends.
      {"centred grid",
       shape_of(Anchor::centred, 1.5f),
       {1, 2.5f, 4, 5.5f, 7, 8.5f},
       {3, 2, 2, 1, 0, 1},
       {7.0f / 3, 3, 5.5f, 3, nan, 1}},
      // Anchors 0, 3, 6, 9 from tstart 0, each taking [a, a + 2]: none at 6.
      {"forward grid from 0, ends all", from_zero, {0, 3, 6, 9}, {3, 2, 0, 3}, {7.0f / 3, 5.5f, nan, 8.0f / 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowTable w;
    window_stats(2.0f, c.shape, hand_series(), w);
    EXPECT_EQ(w.anchor, c.anchor);
    EXPECT_EQ(w.np, c.np);
    ASSERT_EQ(w.xmean.size(), c.xmean.size());
    for (std::size_t k = 0; k < c.xmean.size(); ++k) {
      if (std::isnan(c.xmean[k])) {
        // The default NaN, as today's one-point variance: written -NaN.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(w.xmean[k]), 0xFFC00000u) << k;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(w.var[k]), 0xFFC00000u) << k;
      } else {
        EXPECT_EQ(w.xmean[k], c.xmean[k]) << k;
      }
    }
    expect_same(w, plain_windows(2.0f, c.shape, hand_series()), c.what);
  }
}

TEST(WindowShapes, TimesThatFallOrAreNaNAreRefused) {
  const SeriesStore falls = series_of({1, 2, 1.5f, 3, 4}, {1, 2, 3, 4, 5});
  const SeriesStore nan_time = series_of({1, 2, std::nanf(""), 3, 4}, {1, 2, 3, 4, 5});
  for (const WindowShape& shape :
       {shape_of(Anchor::centred), shape_of(Anchor::backward), shape_of(Anchor::forward, 1.0f)}) {
    EXPECT_EQ(check_window_shape(shape, falls).kind, ShapeVerdict::unordered);
    EXPECT_EQ(check_window_shape(shape, falls).point, 2);
    EXPECT_EQ(check_window_shape(shape, nan_time).point, 2);
    WindowTable w;
    window_stats(2.0f, shape, falls, w);
    EXPECT_EQ(w.nwin, 0);
  }
  // Forward windows at every point keep today's rule on any times.
  EXPECT_EQ(check_window_shape(shape_of(Anchor::forward, 0.0f, 2, true), falls).kind, ShapeVerdict::ok);
  // A grid too fine for the table's count.
  WindowShape fine = shape_of(Anchor::centred, 1e-9f);
  EXPECT_EQ(check_window_shape(fine, series_of({0, 1000}, {1, 2})).kind, ShapeVerdict::too_many_anchors);
}

// A random series: rising times (or, for forward windows at every point,
// some that fall or are NaN), with runs of equal times and gaps; values of
// every magnitude so that the sums take every way, with a few NaNs and
// infinities.
SeriesStore random_series(test::SplitMix64& rng, std::size_t n, bool ordered) {
  std::vector<float> t(n), x(n);
  double time = static_cast<double>(rng.next() % 2000) - 1000.0;
  const int spread = static_cast<int>(rng.next() % 40);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t r = rng.next();
    const unsigned kind = r % 16;
    if (kind == 0) {
      // equal time
    } else if (kind == 1) {
      time += static_cast<double>(r >> 40 & 0xFF);  // a gap
    } else {
      time += static_cast<double>(r >> 20 & 0xFFFF) / 8192.0;
    }
    t[i] = static_cast<float>(time);
    if (!ordered && (r >> 60) == 0) t[i] = (r >> 59 & 1) != 0 ? std::nanf("") : t[i] - 50.0f;
    const std::uint64_t v = rng.next();
    const int exponent = spread == 0 ? 0 : static_cast<int>(v % static_cast<std::uint64_t>(2 * spread + 1)) - spread;
    x[i] = std::ldexp(static_cast<float>(static_cast<std::int32_t>(v >> 40) - (1 << 23)) / 8388608.0f, exponent);
    if ((v >> 8 & 0x3FF) == 0) x[i] = std::nanf("");
    if ((v >> 8 & 0x3FF) == 1) x[i] = std::numeric_limits<float>::infinity();
  }
  return series_of(std::move(t), std::move(x));
}

TEST(WindowShapes, AgreeWithThePlainWindowsBitForBit) {
  test::SplitMix64 rng{22};
  std::int64_t windows = 0;
  WindowPaths all;
  int trial = 0;
  while (windows < 1'000'000) {
    ++trial;
    const std::uint64_t r = rng.next();
    const auto anchor = static_cast<Anchor>(r % 3);
    const bool grid = (r >> 2 & 3) == 0;
    const bool ordered = anchor != Anchor::forward || grid;
    const std::size_t n = 1 + static_cast<std::size_t>(rng.next() % 700);
    const SeriesStore s = random_series(rng, n, ordered);
    const float tseg = static_cast<float>(rng.next() % 4000) / 64.0f;
    WindowShape shape = shape_of(anchor, grid ? static_cast<float>(1 + rng.next() % 200) / 16.0f : 0.0f,
                                 static_cast<std::int32_t>(1 + (r >> 8) % 4), (r >> 12 & 1) != 0);
    if (grid && (r >> 13 & 1) != 0) {
      shape.tstart_given = true;
      shape.tstart = s.t[0] - static_cast<float>(rng.next() % 100);
    }
    WindowTable got;
    WindowPaths paths;
    window_stats(tseg, shape, s, got, &paths);
    const WindowTable want = plain_windows(tseg, shape, s);
    expect_same(got, want, "trial " + std::to_string(trial));
    WindowTable reference;
    window_stats_index_order(tseg, shape, s, reference);
    expect_same(reference, want, "index order, trial " + std::to_string(trial));
    if (::testing::Test::HasFailure()) return;
    windows += got.nwin;
    all.rounded += paths.rounded;
    all.index_order += paths.index_order;
    all.nan_pattern += paths.nan_pattern;
  }
  // Every way was taken.
  EXPECT_GT(all.rounded, 0);
  EXPECT_GT(all.index_order, 0);
  EXPECT_GT(all.nan_pattern, 0);
}

}  // namespace
}  // namespace kelvaron
