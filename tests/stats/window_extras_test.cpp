// The added statistics on hand-worked windows: even and odd counts, ties,
// p = 0 and 1, constant values, two points, NaN and infinity, the exact
// variance in place of Var, and the variance's excess on a large level.
#include "stats/window_extras.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/fp_model.h"
#include "stats/window_shapes.h"
#include "stats/window_stats.h"

namespace kelvaron {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct FirstWindow {
  WindowTable table;
  ExtraColumns columns;
  VarianceExcess excess;
  float operator[](const std::string& name) const {
    for (const ExtraColumn& c : columns)
      if (c.name == name) return c.values[0];
    ADD_FAILURE() << "no column " << name;
    return 0.0f;
  }
};

// The values at times 0, 1, ..., two points far later, so that the first
// window holds exactly `values`.
FirstWindow first_window(const std::vector<float>& values, std::vector<float> quantiles = {0.0f, 0.05f, 0.25f, 1.0f},
                         std::string variance = "single") {
  SeriesStore series;
  for (std::size_t i = 0; i < values.size(); ++i) {
    series.t.push_back(static_cast<float>(i));
    series.x.push_back(values[i]);
  }
  for (float t : {1000.0f, 1001.0f}) {
    series.t.push_back(t);
    series.x.push_back(0.0f);
  }
  series.npts = static_cast<std::int32_t>(series.t.size());
  Cfg cfg;
  cfg.stats = {"sd", "min", "max", "median", "quantiles", "meanci", "ar1", "varx"};
  cfg.quantiles = std::move(quantiles);
  cfg.variance = std::move(variance);
  FirstWindow w;
  window_stats(500.0f, series, w.table);
  w.columns = window_extras(cfg, series, w.table, &w.excess);
  EXPECT_EQ(w.table.np[0], static_cast<std::int32_t>(values.size()));
  return w;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(WindowExtras, HandWorkedWindows) {
  struct Case {
    const char* what;
    std::vector<float> x;
    float median, q0, q05, q25, q1, min, max, ar1, varx;
  };
  const float nan = kNaN;
  const Case cases[] = {
      // mu 2.5: deviations -1.5 -0.5 0.5 1.5, products 0.75 - 0.25 + 0.75 over 5.
      {"even count", {1, 2, 3, 4}, 2.5f, 1, 1.15f, 1.75f, 4, 1, 4, 0.25f, 5.0f / 3.0f},
      // sorted 1 2 3 3 3; h = 0.2 gives 1.2, rounded once; mu 2.4.
      // sum of neighbours' products -27/25 over the sum of squares 16/5.
      {"odd count with ties", {3, 1, 3, 2, 3}, 3, 1, 1.2f, 2, 3, 1, 3, -0.675f, 0.8f},
      {"constant values", {2, 2, 2}, 2, 2, 2, 2, 2, 2, 2, nan, 0},
      {"two points", {1, 4}, 2.5f, 1, 1.15f, 1.75f, 4, 1, 4, nan, 4.5f},
      // The first and last neighbours of adjacent singles: the midpoint ties to even.
      {"midpoint",
       {1.0f, 1.0f + 0x1p-23f},
       1.0f,
       1.0f,
       1.0f,
       1.0f,
       1.0f + 0x1p-23f,
       1.0f,
       1.0f + 0x1p-23f,
       nan,
       0x1p-47f},
      {"infinity", {1, kInf, 3}, 3, 1, 1.2f, 2, kInf, 1, kInf, nan, nan},
      {"both infinities", {-kInf, kInf}, nan, -kInf, nan, nan, kInf, -kInf, kInf, nan, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FirstWindow w = first_window(c.x);
    const std::pair<const char*, float> want[] = {{"Median", c.median}, {"Q0", c.q0},   {"Q0.05", c.q05},
                                                  {"Q0.25", c.q25},     {"Q1", c.q1},   {"Min", c.min},
                                                  {"Max", c.max},       {"AR1", c.ar1}, {"VarX", c.varx}};
    for (const auto& [name, v] : want) {
      SCOPED_TRACE(name);
      if (std::isnan(v)) {
        EXPECT_TRUE(std::isnan(w[name])) << w[name];
      } else {
        EXPECT_EQ(bits(w[name]), bits(v)) << w[name] << " against " << v;
      }
    }
    EXPECT_EQ(bits(w["SD"]), bits(single(std::sqrt(wide(w.table.var[0])))));
  }
}

TEST(WindowExtras, TheMidpointOfNeighboursTiesToEven) {
  // 1 + 2^-23 and 1 + 2^-22: the median 1 + 3 2^-24 lies midway and goes to
  // the even 1 + 2^-22; 1 and 1 + 2^-23 go to the even 1.
  EXPECT_EQ(first_window({1.0f + 0x1p-23f, 1.0f + 0x1p-22f})["Median"], 1.0f + 0x1p-22f);
  EXPECT_EQ(first_window({1.0f, 1.0f + 0x1p-23f})["Median"], 1.0f);
  // Far apart exponents: exact on the pair's grid, 2^-100 + (1 - 2^-100) / 2.
  EXPECT_EQ(first_window({0x1p-100f, 1.0f})["Median"], 0.5f);
}

TEST(WindowExtras, ProbabilitiesFarBelowOne) {
  // h = 3 p has no whole part, down to the least subnormal p = 2^-149 (p's
  // fraction 2^-64 and beyond no longer fits a word): 0 + h (2^100 - 0),
  // rounded once.
  for (float p : {0x1p-63f, 0x1p-64f, 0x1p-70f, 1e-30f, 0x1p-149f}) {
    SCOPED_TRACE(p);
    const FirstWindow w = first_window({0.0f, 0x1p100f, 0x1p100f, 0x1p100f}, {p});
    EXPECT_EQ(bits(w[quantile_column_name(p)]), bits(std::ldexp(single(3.0 * wide(p)), 100)));
  }
}

TEST(WindowExtras, ANaNGivesTheMeansNaNEverywhere) {
  const float pattern = std::bit_cast<float>(0x7FC01234u);
  const FirstWindow w = first_window({1, pattern, 3});
  for (const ExtraColumn& c : w.columns) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(std::isnan(c.values[0]));
    const float want = c.name == "AR1" || c.name == "VarX" || c.name == "SD" ? w.table.var[0] : w.table.xmean[0];
    if (c.name != "SD" && c.name != "MeanLo" && c.name != "MeanHi") {
      EXPECT_EQ(bits(c.values[0]), bits(want));
    }
  }
}

TEST(WindowExtras, TheMeansLimits) {
  // Two points 1 and 4: t(0.975, 1) = 12.706204736174703, SD = sqrt(4.5).
  const FirstWindow w = first_window({1, 4});
  const double half = 12.706204736174703 * wide(w["SD"]) / std::sqrt(2.0);
  EXPECT_NEAR(w["MeanLo"], 2.5 - half, 1e-6 * half);
  EXPECT_NEAR(w["MeanHi"], 2.5 + half, 1e-6 * half);
  EXPECT_EQ(first_window({5})["MeanLo"], -99999.0f);
}

TEST(WindowExtras, ExactVarianceOnALargeLevel) {
  // 10^8 and 10^8 + 8: the exact variance of these eight is 120 / 7;
  // about the single mean it is too large, and the excess is counted.
  const std::vector<float> x = {1e8f, 1e8f + 8, 1e8f, 1e8f + 8, 1e8f, 1e8f, 1e8f, 1e8f + 8};
  const FirstWindow single_mean = first_window(x);
  EXPECT_EQ(single_mean.excess.windows, 7);  // every window of two points or more
  EXPECT_EQ(single_mean.excess.first, 0);
  EXPECT_GT(single_mean.table.var[0], 1.01f * single_mean["VarX"]);
  const FirstWindow exact = first_window(x, {0.5f}, "exact");
  EXPECT_EQ(exact.excess.windows, 0);
  EXPECT_EQ(exact.table.var[0], single_mean["VarX"]);
  EXPECT_EQ(exact.table.var[0], 120.0f / 7.0f);
  EXPECT_EQ(bits(exact["SD"]), bits(single(std::sqrt(wide(exact.table.var[0])))));
}

// Shaped windows (centred, backward, grids with empty windows, npmin, ends
// = 'all') take each window's points from its own first point: every added
// column, the exact Var in its place and the variance's excess are those of
// a plain run whose first window holds the same points; a window below
// npmin, or empty, has the default NaN in every column.
TEST(WindowExtras, ShapedWindowsAgreeWithAPlainRunOfTheirPoints) {
  SeriesStore series;
  float t = 0.0f;
  for (int i = 0; i < 240; ++i) {
    t += i % 7 == 0 ? 0.0f : i % 11 == 0 ? 4.5f : i % 3 == 0 ? 0.5f : 1.0f;  // ties and gaps
    series.t.push_back(t);
    // A large level with ties in the first half (the excess), small noise after.
    series.x.push_back(i < 120 ? 1e8f + static_cast<float>(8 * ((i * 5) % 3))
                               : static_cast<float>((i * 37) % 17) / 4.0f);
  }
  series.x[200] = kNaN;
  series.x[170] = kInf;
  series.npts = static_cast<std::int32_t>(series.t.size());
  struct Case {
    const char* what;
    WindowShape::Anchor anchor;
    float tseg, tstep, tstart;
    std::int32_t npmin;
    bool to_end;
  };
  using A = WindowShape::Anchor;
  const Case cases[] = {
      {"centred", A::centred, 6.0f, 0.0f, kNaN, 1, false},
      {"backward, npmin 4", A::backward, 5.0f, 0.0f, kNaN, 4, false},
      {"forward grid from before the series", A::forward, 4.0f, 3.7f, -10.0f, 1, false},
      {"centred fine grid, empty windows, npmin 2", A::centred, 1.0f, 0.25f, kNaN, 2, true},
      {"forward, npmin 3, ends all", A::forward, 3.0f, 0.0f, kNaN, 3, true},
  };
  const std::uint32_t nan_bits = bits(single(default_nan()));
  for (const Case& c : cases) {
    for (const char* variance : {"single", "exact"}) {
      SCOPED_TRACE(std::string(c.what) + ", variance " + variance);
      WindowShape shape;
      shape.anchor = c.anchor;
      shape.grid = c.tstep > 0.0f;
      shape.tstep = c.tstep;
      shape.tstart_given = !std::isnan(c.tstart);
      shape.tstart = shape.tstart_given ? c.tstart : 0.0f;
      shape.npmin = c.npmin;
      shape.to_end = c.to_end;
      Cfg cfg;
      cfg.stats = {"sd", "min", "max", "median", "quantiles", "meanci", "ar1", "varx"};
      cfg.quantiles = {0.0f, 0.05f, 0.25f, 1.0f};
      cfg.variance = variance;
      cfg.npmin = static_cast<float>(c.npmin);
      WindowTable table;
      window_stats(c.tseg, shape, series, table);
      ASSERT_EQ(table.first.size(), table.np.size());
      VarianceExcess excess;
      const ExtraColumns columns = window_extras(cfg, series, table, &excess);
      VarianceExcess want_excess;
      std::int64_t below = 0;
      for (std::size_t k = 0; k < static_cast<std::size_t>(table.nwin); ++k) {
        SCOPED_TRACE("window " + std::to_string(k + 1));
        if (table.np[k] < std::max(1, c.npmin)) {
          ++below;
          for (const ExtraColumn& col : columns) EXPECT_EQ(bits(col.values[k]), nan_bits) << col.name;
          EXPECT_EQ(bits(table.var[k]), nan_bits);
          continue;
        }
        const auto from = series.x.begin() + table.first[k];
        const FirstWindow plain = first_window({from, from + table.np[k]}, cfg.quantiles, variance);
        EXPECT_EQ(bits(table.var[k]), bits(plain.table.var[0]));
        for (std::size_t j = 0; j < columns.size(); ++j)
          EXPECT_EQ(bits(columns[j].values[k]), bits(plain.columns[j].values[0])) << columns[j].name;
        if (plain.excess.first == 0 && want_excess.windows++ == 0) want_excess.first = static_cast<std::int64_t>(k);
      }
      EXPECT_EQ(excess.windows, want_excess.windows);
      EXPECT_EQ(excess.first, want_excess.first);
      if (std::string(variance) == "single") {
        EXPECT_GT(excess.windows, 0);
      }
      if (c.npmin > 1 || shape.grid) {
        EXPECT_GT(below, 0);
      }
    }
  }
}

// The columns come in the order asked, SD wherever it is listed, and the
// same SD as the mean's limits rest on.
TEST(WindowExtras, ColumnsInTheOrderAsked) {
  SeriesStore series;
  for (int i = 0; i < 40; ++i) {
    series.t.push_back(static_cast<float>(i));
    series.x.push_back(static_cast<float>((i * 7) % 11) * 0.25f);
  }
  series.npts = static_cast<std::int32_t>(series.t.size());
  const std::vector<std::vector<std::string>> orders = {{"quantiles", "meanci", "sd", "min"},
                                                        {"sd", "max"},
                                                        {"meanci", "median", "sd"},
                                                        {"varx", "ar1", "quantiles", "sd"}};
  const std::vector<std::vector<std::string>> names = {{"Q0.25", "Q0.75", "MeanLo", "MeanHi", "SD", "Min"},
                                                       {"SD", "Max"},
                                                       {"MeanLo", "MeanHi", "Median", "SD"},
                                                       {"VarX", "AR1", "Q0.25", "Q0.75", "SD"}};
  for (std::size_t c = 0; c < orders.size(); ++c) {
    Cfg cfg;
    cfg.stats = orders[c];
    cfg.quantiles = {0.25f, 0.75f};
    WindowTable table;
    window_stats(9.0f, series, table);
    const ExtraColumns columns = window_extras(cfg, series, table);
    ASSERT_EQ(columns.size(), names[c].size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(columns[i].name, names[c][i]) << c;
      ASSERT_EQ(columns[i].values.size(), static_cast<std::size_t>(table.nwin));
      if (columns[i].name != "SD") continue;
      for (std::size_t k = 0; k < columns[i].values.size(); ++k)
        EXPECT_EQ(bits(columns[i].values[k]), bits(single(std::sqrt(wide(table.var[k]))))) << c << " " << k;
    }
  }
}

TEST(WindowExtras, QuantileColumnNames) {
  EXPECT_EQ(quantile_column_name(0.05f), "Q0.05");
  EXPECT_EQ(quantile_column_name(0.0f), "Q0");
  EXPECT_EQ(quantile_column_name(1.0f), "Q1");
  EXPECT_EQ(quantile_column_name(1.0f / 3.0f), "Q0.33333334");
}

}  // namespace
}  // namespace kelvaron
