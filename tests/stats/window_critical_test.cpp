// Constructed critical windows (tests/support/critical_windows.h): the
// rounding test must refuse them, on the ring and on the sliding sums, and
// send them to the index order; a bound or a count of roundings smaller than
// the proof's gives other bits here, which random series do not show.  And
// the one instance of the ring that random series never reach: 128-bit sums
// for times of both signs, values of one sign.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/fp_model.h"
#include "stats/window_stats.h"
#include "support/critical_windows.h"

namespace kelvaron {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Every window's bits against the index order; the paths taken in *paths.
void expect_index_order_bits(const SeriesStore& s, float tseg, WindowPaths* paths) {
  WindowTable want, got;
  window_stats_index_order(tseg, s, want);
  window_stats(tseg, s, got, paths);
  ASSERT_EQ(got.nwin, want.nwin);
  for (std::size_t k = 0; k < static_cast<std::size_t>(want.nwin); ++k) {
    ASSERT_TRUE(got.np[k] == want.np[k] && bits(got.tmean[k]) == bits(want.tmean[k]) &&
                bits(got.xmean[k]) == bits(want.xmean[k]) && bits(got.var[k]) == bits(want.var[k]))
        << "window " << k << " of " << want.np[k] << " points: " << got.tmean[k] << " " << got.xmean[k] << " "
        << got.var[k] << ", index order " << want.tmean[k] << " " << want.xmean[k] << " " << want.var[k];
  }
}

struct Case {
  const char* name;
  int e_m;                       // the mean's binade
  std::vector<std::uint64_t> m;  // window sizes (odd)
  std::vector<std::uint64_t> k;  // midpoints at k 2^(e_m - 1) units of d above B
  bool nan_before;               // the batch holds a NaN: sliding sums
};

// Means in [2^14, 2^15): windows longer than the ring, so on the sliding
// sums, with the midpoint at 1/8 and 3/8 of the way from the index-order sum
// to the exact one (a bound cut to a quarter accepts both).  Means in [2^15,
// 2^16): windows the ring holds, the midpoint about half way, on the ring
// and, with a NaN in their batch, on the sliding sums.
const Case kCases[] = {
    {"sliding_long", 14, {65537, 66001, 69999}, {1, 3}, false},
    {"ring", 15, {30001, 31415, 32749}, {1}, false},
    {"sliding", 15, {30001, 31415, 32749}, {1}, true},
};

TEST(WindowCritical, MeansNearARoundingMidpointGoToTheIndexOrder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SeriesStore s;
    float start = 0x1p18f;
    std::size_t blocks = 0;
    for (const std::uint64_t m : c.m) {
      for (const std::uint64_t k : c.k) {
        const float b = critical::critical_b(m, c.e_m, k);
        ASSERT_NE(b, 0.0f) << "no B for m " << m << ", k " << k;
        // The construction's claim: the exact mean and the index order's
        // differ once rounded to single.
        const double exact = (wide(b) + static_cast<double>(m - 1) * 0x1p-23) / static_cast<double>(m);
        ASSERT_NE(bits(single(wide(b) / static_cast<double>(m))),
                  bits(single(static_cast<double>(static_cast<long double>(exact)))))
            << "m " << m << ", B " << b;
        critical::append_critical(s, b, static_cast<std::size_t>(m), start, c.nan_before);
        start += 0x1p18f;
        ++blocks;
      }
    }
    critical::finish_series(s);
    WindowPaths paths;
    expect_index_order_bits(s, critical::kTseg, &paths);
    // The critical windows and no other went to the index order.
    EXPECT_EQ(paths.index_order, static_cast<std::int64_t>(blocks));
  }
}

// Critical variances with decided means: B in [2^30, 2^31) gives values 54
// bits wide on the grid of d, so the general 128-bit form; B in [2^29,
// 2^30) 53 bits, where the plan has room for the form on the grid.  Both on
// the ring and, with a NaN in the batch, on the sliding sums.
TEST(WindowCritical, VariancesNearARoundingMidpointGoToTheIndexOrder) {
  struct Form {
    const char* name;
    int e_b;
  };
  for (const Form form : {Form{"general", 30}, Form{"on_grid", 29}}) {
    for (const bool nan_before : {false, true}) {
      SCOPED_TRACE(std::string(form.name) + (nan_before ? ", sliding" : ", ring"));
      SeriesStore s;
      std::vector<std::size_t> starts;
      std::vector<float> index_vars;
      float start = 0x1p18f;
      for (const std::uint64_t m : {30001u, 32749u}) {
        const auto found = critical::critical_variance(m, form.e_b, 3);
        ASSERT_EQ(found.size(), 3u) << "m " << m;
        for (const auto& w : found) {
          starts.push_back(critical::append_critical(s, w.b, static_cast<std::size_t>(m), start, nan_before));
          index_vars.push_back(w.index_var);
          start += 0x1p18f;
        }
      }
      critical::finish_series(s);
      WindowPaths paths;
      expect_index_order_bits(s, critical::kTseg, &paths);
      EXPECT_EQ(paths.index_order, static_cast<std::int64_t>(starts.size()));
      // The closed form of the search is the index order's sum.
      WindowTable want;
      window_stats_index_order(critical::kTseg, s, want);
      for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(bits(want.var[starts[i]]), bits(index_vars[i]));
    }
  }
}

// Values of +-(2^25 - 2) in turn, mean 0: SS = m (2^25 - 2)^2 lies beyond
// 2^64 while the 64-bit form's bound misses it by only a few bits, so a
// weaker bound would take SS modulo 2^64 (for these m a positive value) for
// the sum of squares.  Fillers of 1, so that the grid is that of the values
// (25 bits wide), on the ring and on the sliding sums.
TEST(WindowCritical, SumsOfSquaresJustBeyondThe64BitForm) {
  SeriesStore s;
  float start = 0x1p18f;
  for (const std::size_t m : {16386u, 20000u, 30000u}) {
    std::vector<float> values(m);
    for (std::size_t i = 0; i < m; ++i) values[i] = (i % 2 == 0 ? 1.0f : -1.0f) * (0x1p25f - 2.0f);
    critical::append_window(s, values, start, false, 1.0f);
    critical::append_window(s, values, start + 0x1p17f, true, 1.0f);
    start += 0x1p18f;
  }
  critical::finish_series(s, 1.0f);
  expect_index_order_bits(s, critical::kTseg, nullptr);
}

// Windows just beyond the general 128-bit form's checks
// (critical_windows.h) go to the index order, on the ring and on the
// sliding sums.  Sums of squares: k, b, n, s of squares_window, at widths
// 130, 131 and 130 (SS beyond 2^128, a looser check gives the variance of
// the ones and zeros) and 126 (SS below 2^127, a looser check takes a path
// the proof does not cover); m C^2 at widths 126 and 127.  The index-order
// count shows the paths.
TEST(WindowCritical, WindowsJustBeyondTheGeneralFormsChecksGoToTheIndexOrder) {
  struct Squares {
    int k, b, n, s;
  };
  std::vector<std::vector<float>> squares, mean_squares;
  for (const Squares q : {Squares{14, 50, 2, 1}, Squares{14, 50, 4, 3}, Squares{13, 51, 2, 5}, Squares{14, 48, 2, 1}}) {
    squares.push_back(critical::squares_window(q.k, q.b, q.n, q.s));
  }
  for (const std::size_t m : {3u, 4u}) mean_squares.push_back(critical::mean_square_window(m, 0x1.8p21f));
  for (const auto& [name, windows] : {std::pair{"sum of squares", squares}, std::pair{"mean's square", mean_squares}}) {
    for (const bool nan_before : {false, true}) {
      SCOPED_TRACE(std::string(name) + (nan_before ? ", sliding" : ", ring"));
      SeriesStore s;
      float start = 0x1p18f;
      for (const auto& values : windows) {
        critical::append_window(s, values, start, nan_before, 1.0f);
        start += 0x1p18f;
      }
      critical::finish_series(s, 1.0f);
      WindowPaths paths;
      expect_index_order_bits(s, critical::kTseg, &paths);
      EXPECT_EQ(paths.index_order, static_cast<std::int64_t>(windows.size()));
    }
  }
}

// Times of both signs on a grid of 62 bits (one time of -2^-48, then the
// integers from -9999 up), so that windows of five points could reach 2^63 and
// the sums take 128 bits; values of one sign; windows short and many enough
// for the ring.
TEST(WindowCritical, RingWithWideSumsTimesOfBothSignsValuesOfOneSign) {
  SeriesStore s;
  s.t.push_back(-0x1p-48f);
  s.x.push_back(1.5f);
  for (int i = 0; i < 20000; ++i) {
    s.t.push_back(static_cast<float>(i - 9999));
    s.x.push_back(static_cast<float>(1 + (i * 7919) % 1000) * 0.125f);
  }
  s.npts = static_cast<std::int32_t>(s.t.size());
  WindowPaths paths;
  expect_index_order_bits(s, 4.0f, &paths);
  EXPECT_GT(paths.exact + paths.rounded, 19000);
}

}  // namespace
}  // namespace kelvaron
