// window_stats resumes its probes and sums neighbouring windows side by
// side; these tests hold it to the plain one-window-at-a-time scan, bit for
// bit, on series built to reach every path: batches and their remainder,
// windows of very different lengths next to each other, times out of order,
// NaN and infinite times and values, and every kind of tseg.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/fp_model.h"
#include "stats/window_ends.h"
#include "stats/window_stats.h"
#include "support/random.h"

namespace kelvaron {
namespace {

// The scan as the algorithm states it: a fresh probe from k + 1 for every
// window, sums in index order with the NaN-explicit operations.
WindowTable plain_scan(float tseg, const SeriesStore& s) {
  WindowTable w;
  const std::size_t n = static_cast<std::size_t>(s.npts);
  if (n < 2) return w;
  for (std::size_t k = 0;; ++k) {
    const double t0 = wide(s.t[k]);
    std::size_t j = k + 1;
    while (j < n - 1 && !(fp::sub(wide(s.t[j]), t0) > wide(tseg))) ++j;
    if (j == n - 1) break;
    const double dm = static_cast<double>(j - k);
    double st = 0.0, sx = 0.0;
    for (std::size_t i = k; i < j; ++i) {
      st = fp::add(st, wide(s.t[i]));
      sx = fp::add(sx, wide(s.x[i]));
    }
    const float xm = single(fp::div(sx, dm));
    double ss = 0.0;
    for (std::size_t i = k; i < j; ++i) {
      const double d = fp::sub(wide(s.x[i]), wide(xm));
      ss = fp::add(ss, fp::mul(d, d));
    }
    w.tmean.push_back(single(fp::div(st, dm)));
    w.xmean.push_back(xm);
    w.var.push_back(single(fp::div(ss, dm - 1.0)));
    w.np.push_back(static_cast<std::int32_t>(j - k));
  }
  w.nwin = static_cast<std::int32_t>(w.np.size());
  return w;
}

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float f : v) b.push_back(std::bit_cast<std::uint32_t>(f));
  return b;
}

// Both ways in: the constant-time ways with their fallback, and the index
// order alone.
void expect_same(float tseg, const SeriesStore& s, const std::string& what) {
  const WindowTable want = plain_scan(tseg, s);
  for (const bool index_order : {false, true}) {
    WindowTable got;
    if (index_order) {
      window_stats_index_order(tseg, s, got);
    } else {
      window_stats(tseg, s, got);
    }
    const std::string how = what + (index_order ? " (index order)" : "");
    ASSERT_EQ(got.nwin, want.nwin) << how;
    EXPECT_EQ(got.np, want.np) << how;
    EXPECT_EQ(bits(got.tmean), bits(want.tmean)) << how;
    EXPECT_EQ(bits(got.xmean), bits(want.xmean)) << how;
    EXPECT_EQ(bits(got.var), bits(want.var)) << how;
  }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

enum class Times { increasing, with_backsteps, shuffled, clustered };

struct Recipe {
  const char* name;
  Times times;
  double special_rate;  // share of points given a NaN or an infinity
};

SeriesStore random_series(test::Random& rng, int n, const Recipe& r) {
  SeriesStore s;
  double age = 100.0 * rng.uniform();
  for (int i = 0; i < n; ++i) {
    double dt = rng.gamma(0.7, 1.5);  // long and short gaps
    if (r.times == Times::with_backsteps && rng.uniform() < 0.15) dt = -3.0 * dt;
    if (r.times == Times::clustered && rng.uniform() < 0.5) dt = 0.0;  // equal times
    age += dt;
    s.t.push_back(static_cast<float>(age));
    s.x.push_back(static_cast<float>(rng.normal(3.2, 0.4)));
  }
  if (r.times == Times::shuffled) rng.shuffle(s.t);
  const float specials[] = {kNaN, -kNaN, kInf, -kInf};
  for (int i = 0; i < n; ++i) {
    if (rng.uniform() < r.special_rate) s.t[static_cast<std::size_t>(i)] = specials[rng.below(4)];
    if (rng.uniform() < r.special_rate) s.x[static_cast<std::size_t>(i)] = specials[rng.below(4)];
  }
  s.npts = n;
  return s;
}

TEST(WindowStatsEquivalence, MatchesThePlainScanBitForBit) {
  const Recipe recipes[] = {
      {"increasing times", Times::increasing, 0.0},
      {"times stepping back now and then", Times::with_backsteps, 0.0},
      {"shuffled times", Times::shuffled, 0.0},
      {"runs of equal times", Times::clustered, 0.0},
      {"increasing times, some NaN and Inf", Times::increasing, 0.01},
      {"backsteps, many NaN and Inf", Times::with_backsteps, 0.05},
  };
  const float tsegs[] = {0.0f, -1.0f, 0.5f, 2.0f, 7.5f, 40.0f, 300.0f, kInf, kNaN};
  test::Random rng(20240611);
  for (const Recipe& r : recipes) {
    for (int n : {0, 1, 2, 3, 9, 10, 11, 17, 40, 333, 2000}) {
      const SeriesStore s = random_series(rng, n, r);
      for (float tseg : tsegs) {
        expect_same(tseg, s, std::string(r.name) + ", n = " + std::to_string(n) + ", tseg = " +
                                 std::to_string(tseg));
      }
    }
  }
}

TEST(WindowStatsEquivalence, LongSeriesScannedInStretchesSideBySide) {
  // Series long enough for the ends to be found in stretches side by side:
  // times that fall, NaN times and windows of one point at and near the
  // quarters, where a stretch starts afresh, and a run that ends in the
  // second or third quarter, where a time far ahead lets one window reach
  // the last point; the stretches behind it must not end the run sooner.
  test::Random rng(77);
  const int n = 300001;
  const Recipe recipes[] = {{"increasing", Times::increasing, 0.0},
                            {"backsteps, NaN and Inf", Times::with_backsteps, 0.002}};
  for (const Recipe& r : recipes) {
    for (const int stop_at : {0, 100000, 150001, 225003}) {
      SeriesStore s = random_series(rng, n, r);
      for (const int q : {75000, 150000, 225000}) {
        for (int d = -2; d <= 2; ++d) {
          const auto i = static_cast<std::size_t>(q + d);
          s.t[i] = (d == 0) ? kNaN : s.t[i] - 50.0f * static_cast<float>(d);
        }
      }
      if (stop_at > 0) s.t[static_cast<std::size_t>(stop_at)] = 1.0e9f;
      for (const float tseg : {0.0f, 3.0f, 40.0f}) {
        expect_same(tseg, s, std::string(r.name) + ", stop at " + std::to_string(stop_at) + ", tseg = " +
                                 std::to_string(tseg));
      }
    }
  }
}

TEST(WindowStatsEquivalence, ANaNInOneWindowLeavesItsNeighboursAlone) {
  // One NaN value (then one NaN time) in a long even series: the windows
  // that hold it are recomputed with the explicit operations, those beside
  // them in the same batch keep their fast sums.
  for (const bool in_time : {false, true}) {
    SeriesStore s;
    for (int i = 0; i < 64; ++i) {
      s.t.push_back(static_cast<float>(i) * 0.75f);
      s.x.push_back(3.0f + 0.01f * static_cast<float>(i % 7));
    }
    (in_time ? s.t : s.x)[30] = -kNaN;
    s.npts = 64;
    expect_same(4.0f, s, in_time ? "NaN time" : "NaN value");
  }
}

TEST(WindowStatsEquivalence, NaNWindowsGetTheExplicitFormsBits) {
  // Windows of about 30 points over series with NaNs of several patterns
  // (the two the reader makes, payloads, a signalling NaN, which widening
  // quiets) and infinities, sparse and dense: those with one NaN pattern
  // and no infinity are known from the counts, the rest are summed; all
  // must give the explicit forms' bits.  The NaN rule must have been used.
  const float payload = std::bit_cast<float>(0x7FC01234u);
  const float signalling = std::bit_cast<float>(0x7F800001u);  // widens to 0x7FC00001's double
  const float quiet_twin = std::bit_cast<float>(0x7FC00001u);
  struct Mix {
    const char* name;
    std::vector<float> specials;
    double rate;
  };
  const Mix mixes[] = {
      {"NaN only, sparse", {kNaN}, 0.01},
      {"-NaN only, dense", {-kNaN}, 0.2},
      {"NaN and -NaN", {kNaN, -kNaN}, 0.01},
      {"a payload NaN", {payload}, 0.02},
      {"signalling and quiet NaN of one widened pattern", {signalling, quiet_twin}, 0.02},
      {"NaN and Inf", {kNaN, kInf}, 0.01},
      {"NaN, -NaN, Inf and -Inf", {kNaN, -kNaN, kInf, -kInf}, 0.03},
      {"Inf and -Inf", {kInf, -kInf}, 0.01},
  };
  test::Random rng(99);
  std::int64_t by_rule = 0;
  for (const Mix& mix : mixes) {
    for (const bool in_time : {false, true}) {
      SeriesStore s;
      for (int i = 0; i < 3000; ++i) {
        s.t.push_back(static_cast<float>(i) * 0.5f);
        s.x.push_back(static_cast<float>(2.0 + rng.uniform()));
        if (rng.uniform() < mix.rate) {
          (in_time ? s.t : s.x).back() = mix.specials[rng.below(mix.specials.size())];
        }
      }
      s.npts = 3000;
      expect_same(15.0f, s, std::string(mix.name) + (in_time ? ", in the times" : ", in the values"));
      WindowTable w;
      WindowPaths paths;
      window_stats(15.0f, s, w, &paths);
      by_rule += paths.nan_pattern;
    }
  }
  EXPECT_GT(by_rule, 5000);
}

// The ends as the rule states them, a fresh probe from k + 1 for every
// window; to_end as window_ends takes it.
std::vector<std::int32_t> plain_ends(float tseg, const SeriesStore& s, bool to_end) {
  std::vector<std::int32_t> np;
  const std::size_t n = s.t.size();
  if (n < (to_end ? 1u : 2u)) return np;
  const std::size_t last = to_end ? n : n - 1;
  for (std::size_t k = 0; k < last; ++k) {
    std::size_t j = k + 1;
    while (j < last && !(fp::sub(wide(s.t[j]), wide(s.t[k])) > wide(tseg))) ++j;
    if (j == last && !to_end) break;
    np.push_back(static_cast<std::int32_t>(j - k));
  }
  return np;
}

TEST(WindowStatsEquivalence, LongWindowsOverFallingTimesEndAsThePlainScan) {
  // Windows of hundreds to thousands of points over times that fall now and
  // then, by a little or by many windows, with NaN and infinite times: the
  // probes that start afresh jump by the tree of maxima, whose blocks and
  // groups of blocks they cross at every offset.  Series of 70000 points
  // take the stretches side by side.  Both with and without the windows
  // that reach the last point.
  struct Case {
    const char* name;
    double fall_rate, fall_size;  // share of times that step back, by up to how many mean steps
    double special_rate;          // share of times made NaN, Inf or -Inf
  };
  const Case cases[] = {
      {"small backsteps", 0.3, 3.0, 0.0},
      {"half the times fall", 0.5, 1.5, 0.0},
      {"backsteps of many windows", 0.0002, 4000.0, 0.0},
      {"backsteps, NaN and Inf times", 0.05, 20.0, 0.0005},
  };
  const float kSpecials[] = {kNaN, -kNaN, kInf, -kInf};
  test::Random rng(28006);
  for (const Case& c : cases) {
    for (const std::size_t n : {700u, 5000u, 70000u}) {
      SeriesStore s;
      double age = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        age += rng.uniform() < c.fall_rate ? -c.fall_size * rng.uniform() : 2.0 * rng.uniform();
        s.t.push_back(rng.uniform() < c.special_rate ? kSpecials[rng.below(4)] : static_cast<float>(age));
        s.x.push_back(static_cast<float>(rng.normal(3.2, 0.4)));
      }
      s.npts = static_cast<std::int32_t>(n);
      for (const float tseg : n < 10000 ? std::vector<float>{300.0f, 1500.0f} : std::vector<float>{300.0f}) {
        for (const bool to_end : {false, true}) {
          const std::string what = std::string(c.name) + ", n = " + std::to_string(n) +
                                   ", tseg = " + std::to_string(tseg) + (to_end ? ", to the end" : "");
          const std::vector<std::int32_t> want = plain_ends(tseg, s, to_end);
          WindowTable got;
          const std::size_t nwin = window_detail::window_ends(tseg, s, got, to_end);
          ASSERT_EQ(nwin, want.size()) << what;
          got.np.resize(nwin);
          EXPECT_EQ(got.np, want) << what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvaron
