#include "stats/window_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "common/thread_budget.h"
#include "stats/window_batches.h"
#include "stats/window_ends.h"
#include "stats/window_shapes.h"
#include "support/series.h"

namespace kelvaron {
namespace {

using test::series_of;

SeriesStore series_of(std::vector<float> t) {
  std::vector<float> x(t.size(), 1.0f);
  return series_of(std::move(t), std::move(x));
}

WindowTable windows(float tseg, const SeriesStore& s) {
  WindowTable w;
  window_stats(tseg, s, w);
  return w;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(WindowStats, WorkedExample) {
  const SeriesStore s = series_of({1, 2, 3, 4, 5}, {2, 4, 8, 16, 32});
  const WindowTable w = windows(1.5f, s);
  ASSERT_EQ(w.nwin, 2);
  EXPECT_EQ(w.tmean, (std::vector<float>{1.5f, 2.5f}));
  EXPECT_EQ(w.xmean, (std::vector<float>{3.0f, 6.0f}));
  EXPECT_EQ(w.var, (std::vector<float>{2.0f, 8.0f}));
  EXPECT_EQ(w.np, (std::vector<std::int32_t>{2, 2}));
  const WindowTable w2 = windows(2.0f, s);
  ASSERT_EQ(w2.nwin, 1);
  EXPECT_EQ(w2.np[0], 3);  // a difference equal to tseg keeps the point
}

TEST(WindowStats, WindowCounts) {
  struct Case {
    const char* name;
    std::vector<float> t;
    float tseg;
    std::vector<std::int32_t> np;
  };
  const Case cases[] = {
      {"only the last point lies beyond the first window", {0, 1, 2, 9}, 5.0f, {}},
      {"increasing times, tseg 0: one-point windows, nwin = n - 2", {0, 1, 2, 3, 4}, 0.0f, {1, 1, 1}},
      {"negative tseg", {0, 1, 2, 3}, -1.0f, {1, 1}},
      {"a gap gives a one-point window, the next starts at the next point", {0, 1, 10, 11, 12, 30}, 1.5f, {2, 1, 2}},
      {"times out of order: an earlier time inside the run belongs", {0, -5, 1, 3, 0.5f, 9, 9}, 2.0f, {3, 1, 3, 2, 1}},
      {"NaN tseg: every probe runs to the last point", {0, 1, 2, 3}, kNaN, {}},
      // ... and a window starting at a NaN time runs to the last point.
      {"a NaN time inside a run is inside the window", {0, kNaN, 1, 5, 6, 7}, 1.0f, {3}},
      {"one point", {1}, 1.0f, {}},
      {"no points", {}, 1.0f, {}},
      {"two points", {1, 2}, 5.0f, {}},
  };
  for (const Case& c : cases) {
    const WindowTable w = windows(c.tseg, series_of(c.t));
    EXPECT_EQ(w.np, c.np) << c.name;
    EXPECT_EQ(w.nwin, static_cast<std::int32_t>(c.np.size())) << c.name;
    EXPECT_EQ(w.tmean.size(), c.np.size()) << c.name;
  }
}

// A long series is scanned in parts side by side: the same ends as one
// scan, where times fall, where a long probe takes the tree of maxima, and
// where a window reaches the last point in a middle part (the windows stop
// there, though the parts after it were scanned too).
TEST(WindowStats, EndsOfALongSeriesInPartsAreThoseOfOneScan) {
  constexpr std::size_t kPoints = (std::size_t{3} << 20) + 77;
  std::vector<float> rising(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i)
    rising[i] = static_cast<float>(i % 1000003) * 0.5f + 0.25f * static_cast<float>(i % 3);
  std::vector<float> spike = rising;
  spike[(std::size_t{5} << 19) + 3] = 1.0e9f;
  std::vector<float> dense = rising;  // a run of equal times: probes past the walk
  std::fill(dense.begin() + 1500000, dense.begin() + 1502000, dense[1500000]);
  for (const auto* t : {&rising, &spike, &dense}) {
    const SeriesStore s = series_of(*t);
    WindowTable one, parts;
    set_run_threads(1);
    const std::size_t n1 = window_detail::window_ends(20.0f, s, one);
    set_run_threads(3);
    const std::size_t n3 = window_detail::window_ends(20.0f, s, parts);
    set_run_threads(0);
    ASSERT_EQ(n1, n3);
    EXPECT_TRUE(std::equal(one.np.begin(), one.np.begin() + static_cast<std::ptrdiff_t>(n1), parts.np.begin()));
  }
}

TEST(WindowStats, LastTwoPointsNeverBelongToAWindow) {
  // Huge values at the end would show in any mean they entered.
  const SeriesStore s = series_of({0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1e30f, 1e30f});
  const WindowTable w = windows(100.0f, s);
  EXPECT_EQ(w.nwin, 0);
  const WindowTable w1 = windows(1.0f, s);
  ASSERT_EQ(w1.nwin, 3);
  EXPECT_EQ(w1.np, (std::vector<std::int32_t>{2, 2, 2}));
  for (float m : w1.xmean) EXPECT_EQ(m, 1.0f);
}

TEST(WindowStats, ConstantValuesHaveZeroVariance) {
  const SeriesStore s = series_of({0, 1, 2, 3, 4, 5, 6}, std::vector<float>(7, 3.7f));
  const WindowTable w = windows(2.0f, s);
  ASSERT_EQ(w.nwin, 3);
  for (int k = 0; k < w.nwin; ++k) {
    EXPECT_EQ(w.var[static_cast<std::size_t>(k)], 0.0f);
    EXPECT_EQ(w.xmean[static_cast<std::size_t>(k)], 3.7f);
  }
}

TEST(WindowStats, OnePointWindowHasTheDefaultNaNVariance) {
  const SeriesStore s = series_of({0, 10, 20, 30}, {2.5f, 1, 1, 1});
  const WindowTable w = windows(1.0f, s);
  ASSERT_EQ(w.nwin, 2);
  EXPECT_EQ(w.tmean[0], 0.0f);
  EXPECT_EQ(w.xmean[0], 2.5f);
  EXPECT_EQ(w.np[0], 1);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(w.var[0]), 0xFFC00000u);
}

TEST(WindowStats, SumsAreFormedInDoubleAndRoundedOnStore) {
  // 1 + 2^-24 + 2^-24 is 1 in single precision step by step, but 1 + 2^-23
  // in double: the mean of three such values differs in the last bit.
  const float tiny = std::ldexp(1.0f, -24);
  const SeriesStore s = series_of({0, 0, 0, 9, 9}, {1.0f, tiny, tiny, 0, 0});
  const WindowTable w = windows(1.0f, s);
  ASSERT_EQ(w.nwin, 3);
  EXPECT_EQ(w.xmean[0], static_cast<float>((1.0 + 2.0 * tiny) / 3.0));
  float single_sum = 1.0f;
  single_sum += tiny;
  single_sum += tiny;
  EXPECT_NE(w.xmean[0], single_sum / 3.0f);
  // The variance uses the stored, rounded mean.
  const double xm = static_cast<double>(w.xmean[0]);
  const double ss = (1.0 - xm) * (1.0 - xm) + 2.0 * (tiny - xm) * (tiny - xm);
  EXPECT_EQ(w.var[0], static_cast<float>(ss / 2.0));
}

TEST(WindowStats, NaNAndInfinityPropagateWithTheirSign) {
  struct Case {
    const char* name;
    std::vector<float> x;
    bool nan_mean, nan_mean_negative, nan_var, nan_var_negative;
  };
  const Case cases[] = {
      {"NaN value", {1, kNaN, 2}, true, false, true, false},
      {"negative NaN value", {1, -kNaN, 2}, true, true, true, true},
      {"first NaN wins", {kNaN, -kNaN, 2}, true, false, true, false},
      {"Inf value: Inf - Inf is the default NaN", {1, kInf, 2}, false, false, true, true},
  };
  for (const Case& c : cases) {
    std::vector<float> x = c.x;
    x.push_back(0);
    x.push_back(0);
    const WindowTable w = windows(5.0f, series_of({0, 1, 2, 10, 11}, x));
    ASSERT_EQ(w.nwin, 3) << c.name;
    EXPECT_EQ(std::isnan(w.xmean[0]), c.nan_mean) << c.name;
    if (c.nan_mean) {
      EXPECT_EQ(std::signbit(w.xmean[0]), c.nan_mean_negative) << c.name;
    }
    EXPECT_EQ(std::isnan(w.var[0]), c.nan_var) << c.name;
    if (c.nan_var) {
      EXPECT_EQ(std::signbit(w.var[0]), c.nan_var_negative) << c.name;
    }
  }
}

// The batches a streaming writer takes hold the bits of the whole table,
// window by window, for today's windows and for shapes, on a series long
// enough for several batches with NaN, infinities, a fall in the times and
// a stretch of huge values (the wide sums); rewound, the same again.
TEST(WindowBatches, HoldTheWholeTablesBitsBatchByBatch) {
  // Several batches, and room for the marks below (points 50000 to 80000).
  constexpr std::size_t kPoints = 99538;
  static_assert(kPoints > 3 * WindowBatches::kBatch);
  std::vector<float> t(kPoints), x(kPoints);
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33);
  };
  float time = 0.0f;
  for (std::size_t i = 0; i < kPoints; ++i) {
    time += static_cast<float>(1 + next() % 40) / 16.0f + (i == 80000 ? 100.0f : 0.0f);
    t[i] = time;
    x[i] = static_cast<float>(next() % 20000) / 64.0f - 100.0f;
    if (i % 9001 == 7) x[i] = kNaN;
    if (i % 17003 == 11) x[i] = kInf;
    if (i >= 50000 && i < 50200) x[i] *= 1.0e30f;
  }
  const SeriesStore s = series_of(t, x);
  SeriesStore falling = s;
  falling.t[70000] = falling.t[69000];  // a fall: today's windows only
  struct Case {
    const char* name;
    const SeriesStore* series;
    WindowShape shape;
  };
  WindowShape centred;
  centred.anchor = WindowShape::Anchor::centred;
  WindowShape least;
  least.npmin = 9;
  least.to_end = true;
  WindowShape grid;  // anchors finer than the points: no window is empty
  grid.grid = true;
  grid.tstep = 0.75f;
  WindowShape gaps;  // anchors on a coarse grid over a gap: empty windows
  gaps.grid = true;
  gaps.anchor = WindowShape::Anchor::backward;
  gaps.tstep = 3.0f;
  const Case cases[] = {{"today", &s, WindowShape{}}, {"falling", &falling, WindowShape{}},
                        {"centred", &s, centred},     {"npmin, to the end", &s, least},
                        {"grid", &s, grid},           {"grid with gaps", &s, gaps}};
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (const float tseg : {5.0f, 40.0f}) {
    for (const Case& c : cases) {
      WindowTable whole;
      if (c.shape.today()) {
        window_stats(tseg, *c.series, whole);
      } else {
        window_stats(tseg, c.shape, *c.series, whole);
      }
      ASSERT_GT(whole.nwin, 0) << c.name;
      WindowTable part;
      WindowBatches batches(tseg, c.shape, *c.series, part);
      ASSERT_EQ(batches.windows(), static_cast<std::size_t>(whole.nwin)) << c.name;
      EXPECT_EQ(part.np, whole.np) << c.name;
      EXPECT_EQ(part.anchor, whole.anchor) << c.name;
      for (int pass = 0; pass < 2; ++pass) {
        std::size_t seen = 0, mismatches = 0, count = 0;
        for (std::size_t size = batches.next(); size > 0; size = batches.next(), ++count) {
          ASSERT_EQ(part.base, seen) << c.name;
          for (std::size_t i = 0; i < size; ++i) {
            const std::size_t k = seen + i;
            mismatches += bits(part.tmean[i]) != bits(whole.tmean[k]) || bits(part.xmean[i]) != bits(whole.xmean[k]) ||
                          bits(part.var[i]) != bits(whole.var[k]);
          }
          seen += size;
        }
        EXPECT_EQ(seen, batches.windows()) << c.name;
        EXPECT_EQ(mismatches, 0u) << c.name << " tseg " << tseg << " pass " << pass;
        EXPECT_EQ(count > 1, batches.streamed()) << c.name;
        batches.rewind();
      }
      // The look at every batch before the writing, on stretches side by
      // side: the same windows and bits.
      for (const unsigned threads : {1u, 3u}) {
        std::mutex held;
        std::size_t seen = 0, mismatches = 0;
        const bool any = batches.any_batch(threads, [&](const WindowTable& b, std::size_t size) {
          const std::lock_guard<std::mutex> lock(held);
          // The batch's first window: its first point and size, found in
          // the whole table (the points' numbers are the series').
          std::size_t k0 = 0;
          if (whole.first.empty()) {
            k0 = static_cast<std::size_t>(b.first[0]);
          } else {
            k0 = static_cast<std::size_t>(std::lower_bound(whole.first.begin(), whole.first.end(), b.first[0]) -
                                          whole.first.begin());
            while (k0 + size <= whole.np.size() &&
                   !std::equal(b.np.begin(), b.np.end(), whole.np.begin() + static_cast<std::ptrdiff_t>(k0)))
              ++k0;
          }
          for (std::size_t i = 0; i < size; ++i) {
            const std::size_t k = k0 + i;
            mismatches += k >= whole.np.size() || bits(b.tmean[i]) != bits(whole.tmean[k]) ||
                          bits(b.xmean[i]) != bits(whole.xmean[k]) || bits(b.var[i]) != bits(whole.var[k]);
          }
          seen += size;
          return false;
        });
        EXPECT_FALSE(any);
        EXPECT_EQ(seen, batches.streamed() ? batches.windows() : 0) << c.name << " threads " << threads;
        EXPECT_EQ(mismatches, 0u) << c.name << " threads " << threads;
      }
    }
  }
}

}  // namespace
}  // namespace kelvaron
