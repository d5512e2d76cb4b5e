// The constant-time ways of window_stats (exact fixed-point sums, the
// rounding test, the NaN rule) held to the index-order computation, bit for
// bit: series built to put windows near every edge of the proofs, and
// windows whose index-order sums carry errors close to the bound, so that a
// bound too small gives other bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fp_model.h"
#include "stats/window_exact.h"
#include "stats/window_index_order.h"
#include "stats/window_stats.h"
#include "support/random.h"
#include "support/series.h"

namespace kelvaron {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// ln 10 (bits 0x40026BB1BBB55516), for powers of ten that are the same on
// every C library.
const double kLn10 = std::bit_cast<double>(std::uint64_t{0x40026BB1BBB55516});  // 2.302585092994046

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The first window whose bits differ from the index order, as text; empty
// when all agree.  The paths taken are added to *paths.
std::string first_difference(float tseg, const SeriesStore& s, WindowPaths* paths = nullptr) {
  WindowTable want, got;
  window_stats_index_order(tseg, s, want);
  WindowPaths p;
  window_stats(tseg, s, got, &p);
  if (paths != nullptr) {
    paths->exact += p.exact;
    paths->nan_pattern += p.nan_pattern;
    paths->rounded += p.rounded;
    paths->index_order += p.index_order;
  }
  if (got.nwin != want.nwin) return "nwin " + std::to_string(got.nwin) + " against " + std::to_string(want.nwin);
  if (p.exact + p.nan_pattern + p.rounded + p.index_order != want.nwin) return "path counts do not add up";
  for (std::size_t k = 0; k < static_cast<std::size_t>(want.nwin); ++k) {
    if (got.np[k] != want.np[k] || bits(got.tmean[k]) != bits(want.tmean[k]) ||
        bits(got.xmean[k]) != bits(want.xmean[k]) || bits(got.var[k]) != bits(want.var[k])) {
      char text[200];
      std::snprintf(text, sizeof text, "window %zu of %d points: %a %a %a, index order %a %a %a", k, got.np[k],
                    static_cast<double>(got.tmean[k]), static_cast<double>(got.xmean[k]),
                    static_cast<double>(got.var[k]), static_cast<double>(want.tmean[k]),
                    static_cast<double>(want.xmean[k]), static_cast<double>(want.var[k]));
      return text;
    }
  }
  return "";
}

using test::series_of;

std::vector<float> steps(std::size_t n) {
  std::vector<float> t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<float>(i);
  return t;
}

// ---- Series for the randomized comparison ------------------------------

enum class Values {
  level_noise,       // noise of 1e-3 around 3.2: the usual record
  high_level,        // 1e8 with a spread of 1: the mean has a coarse grid
  decades,           // 10 decades, mixed signs
  constant,          // one value throughout
  midpoints,         // a and its neighbour: means on rounding midpoints
  cancelling,        // values whose mean is far below them: a fine ulp(c)
  subnormal,         // subnormals and tiny normals
  near_overflow,     // near the largest single, mixed signs
  outlier,           // 1e12 now and then in noise of 1
  any_bits,          // every finite bit pattern
};

enum class Times { increasing, equal_runs, falling, nan_times, coarse };

struct Recipe {
  Values values;
  Times times;
  double special_rate;  // share of values made NaN, -NaN, Inf or -Inf
  bool one_nan;         // only the reader's NaN as special
};

float random_value(test::Random& rng, Values kind, float a) {
  switch (kind) {
    case Values::level_noise:
      return static_cast<float>(3.2 + std::round(100.0 * rng.normal()) / 1000.0);
    case Values::high_level:
      return static_cast<float>(1e8 + rng.normal());
    case Values::decades: {
      const double v = test::exact_ops_exp((-5.0 + 10.0 * rng.uniform()) * kLn10);
      return static_cast<float>(rng() % 2 ? v : -v);
    }
    case Values::constant:
      return a;
    case Values::midpoints:
      return rng() % 2 ? a : std::nextafter(a, kInf);
    case Values::cancelling: {
      const float picks[] = {1.0f, 1.0f - 0x1p-24f, -2.0f + 0x1p-23f, 0.5f, -0.5f + 0x1p-25f, 3.0f, -3.0f};
      return picks[rng() % 7];
    }
    case Values::subnormal:
      return std::bit_cast<float>(static_cast<std::uint32_t>(rng() % 0x01000000u) | (rng() % 2 ? 0x80000000u : 0u));
    case Values::near_overflow: {
      const float v = std::bit_cast<float>(0x7F7FFFFFu - static_cast<std::uint32_t>(rng() % 0x40000u));
      return rng() % 2 ? v : -v;
    }
    case Values::outlier:
      return static_cast<float>(rng.uniform() < 0.002 ? 1e12 : rng.normal());
    case Values::any_bits: {
      float v;
      do {
        v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
      } while (!std::isfinite(v));
      return v;
    }
  }
  return 0.0f;
}

SeriesStore random_series(test::Random& rng, std::size_t n, const Recipe& r) {
  const float a = static_cast<float>(std::ldexp(1.0 + rng.uniform(), static_cast<int>(rng() % 40) - 20));
  std::vector<float> t(n), x(n);
  double age = 1000.0 * rng.uniform();
  for (std::size_t i = 0; i < n; ++i) {
    double dt = rng.gamma(2.0, 0.5);
    if (r.times == Times::equal_runs && rng.uniform() < 0.6) dt = 0.0;
    if (r.times == Times::falling && rng.uniform() < 0.1) dt = -4.0 * dt;
    if (r.times == Times::coarse) dt = std::round(dt * 4.0) / 4.0;
    age += dt;
    t[i] = static_cast<float>(age);
    if (r.times == Times::nan_times && rng.uniform() < 1e-4) t[i] = rng() % 2 ? kNaN : -kNaN;
    x[i] = random_value(rng, r.values, a);
    if (rng.uniform() < r.special_rate) {
      const float specials[] = {kNaN, -kNaN, kInf, -kInf};
      x[i] = r.one_nan ? kNaN : specials[rng() % 4];
    }
  }
  return series_of(std::move(t), std::move(x));
}

// With KELVARON_LONG_TESTS set (the CTest entry of the label "long", which
// CI's sanitizer step runs), every case of the randomized comparison;
// otherwise as many as a fixed time budget allows, after a first pass that
// every machine runs whole.
bool long_tests() {
  const char* v = std::getenv("KELVARON_LONG_TESTS");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

TEST(WindowStatsConstantTime, RandomizedAgainstTheIndexOrder) {
  // Each case: a recipe, the number of points and the window (mean points
  // per window; the mean time step is 1).  The first pass, 5e5 windows of
  // about 20 points, takes every recipe once; the cases after it, about
  // 1.2e7 windows together, run whole in the long test, else while the
  // budget lasts (a sanitizer build on one core does some 1e5 windows a
  // second).
  struct Case {
    Recipe recipe;
    std::size_t n;
    double points;
    int turn = 0;  // within the budget, the cases run by turns
    std::uint32_t seed = 0;
  };
  std::vector<Case> first_pass, cases;
  const Values all_values[] = {Values::level_noise, Values::high_level,   Values::decades,
                               Values::constant,    Values::midpoints,    Values::cancelling,
                               Values::subnormal,   Values::near_overflow, Values::outlier,
                               Values::any_bits};
  const Times all_times[] = {Times::increasing, Times::equal_runs, Times::falling, Times::nan_times,
                             Times::coarse};
  for (Values v : all_values) {
    for (Times tm : all_times) {
      first_pass.push_back({{v, tm, 0.0, false}, 10000, 20.0});
      int turn = 0;
      for (double points : {1.0, 3.0, 20.0, 200.0}) {
        cases.push_back({{v, tm, 0.0, false}, 100000, points, turn++});
      }
      cases.push_back({{v, tm, 0.01, false}, 100000, 200.0, turn++});
      cases.push_back({{v, tm, 0.01, true}, 100000, 200.0, turn++});
      cases.push_back({{v, tm, 0.0, false}, 30000, 2000.0, turn++});
    }
    cases.push_back({{v, Times::increasing, 0.0, false}, 60000, 20000.0, 7});
  }
  cases.push_back({{Values::level_noise, Times::increasing, 0.0, false}, 150000, 100000.0, 8});
  cases.push_back({{Values::decades, Times::increasing, 0.0, false}, 150000, 100000.0, 8});
  cases.push_back({{Values::level_noise, Times::increasing, 0.0, false}, 1000000, 20.0, 8});
  cases.push_back({{Values::level_noise, Times::increasing, 0.01, true}, 1000000, 200.0, 8});
  // Seeded by the place in the list as built, so that a failure names the
  // same series in either order.
  for (std::size_t c = 0; c < cases.size(); ++c) cases[c].seed = 0x5EED0000u + static_cast<std::uint32_t>(c);
  for (std::size_t c = 0; c < first_pass.size(); ++c) {
    first_pass[c].seed = 0x5EED1000u + static_cast<std::uint32_t>(c);
  }
  const bool whole = long_tests();
  if (!whole) {
    // Within the budget the recipes take turns, so that a slow machine
    // still sees each of them at several window lengths.
    std::stable_sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.turn < b.turn; });
  }
  cases.insert(cases.begin(), first_pass.begin(), first_pass.end());
  const auto budget = std::chrono::seconds(10);
  const auto start = std::chrono::steady_clock::now();

  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::vector<std::string> failures;
  WindowPaths paths;
  std::size_t done = 0;
  auto work = [&] {
    for (std::size_t c; (c = next++) < cases.size();) {
      if (!whole && c >= first_pass.size() && std::chrono::steady_clock::now() - start > budget) break;
      test::Random rng(cases[c].seed);
      const Case& cs = cases[c];
      const SeriesStore s = random_series(rng, cs.n, cs.recipe);
      WindowPaths p;
      // Mean step 1: tseg = points - 1 gives windows of about `points`.
      const std::string diff = first_difference(static_cast<float>(cs.points - 1.0), s, &p);
      std::lock_guard<std::mutex> guard(lock);
      ++done;
      paths.exact += p.exact;
      paths.nan_pattern += p.nan_pattern;
      paths.rounded += p.rounded;
      paths.index_order += p.index_order;
      if (!diff.empty()) failures.push_back("case of seed " + std::to_string(cs.seed) + ": " + diff);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(work);
  for (std::thread& th : threads) th.join();
  for (const std::string& f : failures) ADD_FAILURE() << f;
  const std::int64_t total = paths.exact + paths.nan_pattern + paths.rounded + paths.index_order;
  // Every way was taken, often enough to be tested in the long run.
  const std::int64_t often = whole ? 100000 : 1000;
  if (whole) {
    EXPECT_GE(total, 10000000);
  }
  EXPECT_GT(paths.exact, often);
  EXPECT_GT(paths.nan_pattern, often);
  EXPECT_GT(paths.rounded, often);
  EXPECT_GT(paths.index_order, often);
  std::printf("cases %zu of %zu, windows %lld: exact %lld, NaN rule %lld, rounding test %lld, index order %lld\n", done,
              cases.size(), static_cast<long long>(total), static_cast<long long>(paths.exact),
              static_cast<long long>(paths.nan_pattern), static_cast<long long>(paths.rounded),
              static_cast<long long>(paths.index_order));
}

TEST(WindowStatsConstantTime, SeriesAtTheEdgesOfTheFixedPoint) {
  struct Case {
    const char* name;
    std::vector<float> x;
    float tseg;
  };
  std::vector<Case> cases = {
      // The stored mean has a finer bit than any value: SS needs units of
      // ulp(c), not of the values' grid.
      {"mean finer than the values", {1.0f, 1.0f - 0x1p-24f, -2.0f + 0x1p-23f, 1.0f, 1.0f - 0x1p-24f}, 2.0f},
      {"one-point windows", {1.5f, -0.0f, 0.0f, 3.0e38f, 1e-45f, 7.0f}, 0.0f},
      {"zeros of both signs", {0.0f, -0.0f, -0.0f, 0.0f, -0.0f, -0.0f, -0.0f}, 3.0f},
      {"the largest and smallest magnitudes", {3.4e38f, 1e-45f, -3.4e38f, 1e-45f, 3.4e38f, 3.4e38f}, 2.0f},
      {"subnormals only", {1e-45f, 3e-45f, -1e-44f, 2e-45f, 1e-45f, 0.0f}, 2.0f},
  };
  std::vector<float> level(3000), outlier(3000);
  test::Random rng(5);
  for (std::size_t i = 0; i < level.size(); ++i) {
    level[i] = static_cast<float>(1e8 + rng.normal());
    outlier[i] = static_cast<float>(i == 700 ? 1e12 : rng.normal());
  }
  cases.push_back({"a level of 1e8 with a spread of 1", level, 200.0f});
  // Values of one sign have their sums of magnitudes in their sums; below
  // zero the sign turns, and a NaN with its sign bit set must not count as
  // a value below zero.
  std::vector<float> below(3000), above_with_nan(3000);
  for (std::size_t i = 0; i < below.size(); ++i) {
    below[i] = static_cast<float>(-1e8 - rng.normal());
    above_with_nan[i] = i == 1500 ? -kNaN : static_cast<float>(1e7 + rng.normal());
  }
  cases.push_back({"a level of -1e8 with a spread of 1", below, 200.0f});
  cases.push_back({"a level of 1e7 with one -NaN", above_with_nan, 200.0f});
  cases.push_back({"an outlier of 1e12 that leaves the window", outlier, 200.0f});
  for (const Case& c : cases) {
    EXPECT_EQ(first_difference(c.tseg, series_of(steps(c.x.size()), c.x)), "") << c.name;
  }
  // A level below zero is no harder than one above: its sums of magnitudes
  // fit 53 bits, so every window is exact; taken with the wrong sign they
  // would not.
  WindowPaths paths;
  EXPECT_EQ(first_difference(200.0f, series_of(steps(below.size()), below), &paths), "");
  EXPECT_EQ(paths.rounded + paths.index_order, 0);
}

TEST(WindowStatsConstantTime, RoundingTestOnSumsWithTheLargestErrors) {
  // A window B, d, d, ..., d of m points with B a single just above 2^30
  // and d = 2^-23, half an ulp of B in double: every addition of d ties back
  // to B (even), so the index-order sum is B and misses (m - 1) d, which is
  // 2^30 / B > 0.99 of its bound gamma_{m-1} sum |x|.  Where that error
  // moves the mean across a rounding boundary of single precision the test
  // must refuse; a bound short of the error by a few per cent decides some
  // of them for the exact sum's side instead.  (Such windows need m above
  // about 2^14.5: below that no single midpoint lies close enough to B / m.)
  using window_exact::Int128;
  using window_exact::UInt128;
  test::Random rng(77);
  int critical = 0, decided = 0;
  for (int tries = 0; tries < 4000000; ++tries) {
    const std::uint64_t m = 20000 + rng() % 2000000;
    const float b = 0x1p30f + 128.0f * static_cast<float>(rng() % 0x10000);
    const double dm = static_cast<double>(m);
    const float index_order = single(wide(b) / dm);
    // In units of g = 2^-23: B 2^23 + (m - 1).
    const Int128 s = static_cast<Int128>(static_cast<std::int64_t>(wide(b) * 0x1p23)) + static_cast<Int128>(m - 1);
    const auto got = window_exact::decide(s, static_cast<UInt128>(s), m - 1, 0x1p-23, dm);
    const double exact = wide(b) + static_cast<double>(m - 1) * 0x1p-23;
    if (single(exact / dm) != index_order) ++critical;
    if (got.path == window_exact::Path::index_order) continue;
    ++decided;
    ASSERT_EQ(bits(got.value), bits(index_order)) << "m " << m << ", B " << b;
  }
  EXPECT_GE(critical, 1000);
  EXPECT_GE(decided, 3000000);
}

TEST(WindowStatsConstantTime, WindowsLongerThanTheSmallRing) {
  // 33 000 points 2^-10 apart, then steps of 1, windows of tseg 50: those
  // that start in the cluster hold up to 33 050 points, more than the ring
  // any series may have (2^16 entries) holds twice, so the ring grows with
  // the series' length; values of six decimals, whose variances take the
  // rounding test and are refused most often in long windows.
  test::Random rng(2028);
  std::vector<float> t, x;
  for (int j = 0; j < 33000; ++j) t.push_back(static_cast<float>(j) * 0x1p-10f);
  for (int i = 0; i < 40000; ++i) t.push_back(34.0f + static_cast<float>(i));
  for (std::size_t i = 0; i < t.size(); ++i) {
    x.push_back(static_cast<float>(3.0 + std::round(rng.uniform() * 1e6) * 1e-6));
  }
  WindowPaths paths;
  EXPECT_EQ(first_difference(50.0f, series_of(t, x), &paths), "");
  EXPECT_GT(paths.rounded, 10000);
}

TEST(WindowStatsConstantTime, StretchesOnThreadsKeepTheBits) {
  // Series of 200 000 points, each long enough for several stretches:
  // even steps, falling times with long windows, a level that crowds the
  // mean's bits, NaN and infinities scattered, six-decimal values in
  // windows long enough to be refused often.
  test::Random rng(4051);
  struct Case {
    const char* name;
    float tseg;
    std::vector<float> t, x;
  };
  std::vector<Case> cases(5);
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const float fi = static_cast<float>(i);
    const float u = static_cast<float>(rng.uniform());
    cases[0].t.push_back(fi * 2.5f);
    cases[0].x.push_back(u * 4.0f - 1.0f);
    cases[1].t.push_back(i % 5000 == 0 ? fi - 3000.0f : fi);
    cases[1].x.push_back(u);
    cases[2].t.push_back(fi);
    cases[2].x.push_back(1e8f + (u < 0.5f ? 0.0f : 8.0f));
    cases[3].t.push_back(fi);
    cases[3].x.push_back(i % 9973 == 0 ? kNaN : i % 7919 == 0 ? kInf : u);
    cases[4].t.push_back(fi);
    cases[4].x.push_back(static_cast<float>(3.0 + std::round(rng.uniform() * 1e6) * 1e-6));
  }
  cases[0].name = "even steps", cases[0].tseg = 50.0f;
  cases[1].name = "falling times", cases[1].tseg = 700.0f;
  cases[2].name = "large level", cases[2].tseg = 200.0f;
  cases[3].name = "NaN and Inf", cases[3].tseg = 30.0f;
  cases[4].name = "long six-decimal windows", cases[4].tseg = 20000.0f;
  for (const Case& c : cases) {
    const SeriesStore s = series_of(c.t, c.x);
    WindowTable want;
    window_stats(c.tseg, s, want);
    for (unsigned threads : {2u, 3u, 7u}) {
      WindowTable got;
      window_stats(c.tseg, s, got, threads);
      ASSERT_EQ(got.nwin, want.nwin) << c.name;
      std::size_t differ = 0;
      for (std::size_t k = 0; k < static_cast<std::size_t>(want.nwin); ++k) {
        differ += got.np[k] != want.np[k] || bits(got.tmean[k]) != bits(want.tmean[k]) ||
                  bits(got.xmean[k]) != bits(want.xmean[k]) || bits(got.var[k]) != bits(want.var[k]);
      }
      EXPECT_EQ(differ, 0u) << c.name << ", " << threads << " threads";
    }
  }
}

TEST(WindowStatsConstantTime, HeldVariancesAreTheIndexOrdersOwn) {
  // The variances queued for the index order's pass, summed side by side
  // in groups of up to eight: each the bits of the pass alone, for windows
  // of unequal lengths (the shortest sets the common steps), fewer than a
  // group (the flush at the end), a NaN in a window (the explicit forms)
  // and windows of two points.
  test::Random rng(4);
  std::vector<float> x(30000);
  for (float& v : x) v = static_cast<float>(3.0 + std::round(rng.uniform() * 1e6) * 1e-6);
  x[20011] = std::bit_cast<float>(0xFFC01234u);  // a NaN with a payload
  x[20012] = kNaN;
  for (const std::size_t held : {1u, 3u, 8u, 11u, 24u}) {
    WindowTable table;
    table.var.assign(held, 0.0f);
    window_detail::VarianceQueue queue;
    std::vector<float> want(held);
    for (std::size_t h = 0; h < held; ++h) {
      const std::size_t k = rng.below(20100);
      const std::size_t j = k + (h % 5 == 4 ? 2 : 2 + rng.below(9000));
      const auto xmean = static_cast<float>(3.5 + 0.01 * rng.normal());
      want[h] = window_detail::index_order_variance(x.data(), k, j, xmean);
      queue.push(table, x.data(), h, k, j, xmean);
    }
    queue.flush(table, x.data());
    for (std::size_t h = 0; h < held; ++h) {
      EXPECT_EQ(bits(table.var[h]), bits(want[h])) << held << " held, window " << h;
    }
  }
}

TEST(WindowStatsConstantTime, GridOfASeriesIsItsFinestUnitAndWidth) {
  // The grid against its definition, value by value (the least lowest-bit
  // exponent and the greatest highest-bit exponent over the finite non-zero
  // values), on random bit patterns of every kind, sparse and dense, with
  // lengths that leave a remainder after the grouped loop.
  const auto by_definition = [](const std::vector<float>& v) {
    int low = 1000, high = -1000;
    for (const float f : v) {
      if (!std::isfinite(f) || f == 0.0f) continue;
      low = std::min(low, window_exact::low_exponent(f));
      high = std::max(high, window_exact::high_exponent(f));
    }
    return low == 1000 ? std::pair{0, 0} : std::pair{low, high - low + 1};
  };
  test::Random rng(31);
  for (int round = 0; round < 3000; ++round) {
    std::vector<float> v(static_cast<std::size_t>(rng() % 40));
    const int kind = round % 4;
    for (float& f : v) {
      const auto b = static_cast<std::uint32_t>(rng());
      switch (kind) {
        case 0: f = std::bit_cast<float>(b); break;                             // anything, NaNs too
        case 1: f = std::bit_cast<float>(b & 0x807FFFFFu); break;               // zeros and subnormals
        case 2: f = std::bit_cast<float>((b & 0x80FFFFFFu) | 0x3F000000u); break;  // two binades
        default: f = (b % 3 == 0) ? 0.0f : std::bit_cast<float>((b & 0x81FFFFFFu) | 0x7E000000u);  // Inf, NaN, large
      }
    }
    const window_exact::Grid g = window_exact::grid_of(v.data(), v.size());
    const auto [emin, width] = by_definition(v);
    ASSERT_EQ(g.width, width) << "round " << round;
    if (width == 0) continue;
    ASSERT_EQ(g.emin, emin) << "round " << round;
    ASSERT_EQ(g.unit, std::ldexp(1.0, emin));
    ASSERT_EQ(g.to_units, std::ldexp(1.0, -emin));
  }
}

}  // namespace
}  // namespace kelvaron
