#include "output/result_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/assertions.h"
#include "common/thread_budget.h"
#include "input/window_keys.h"
#include "stats/variance_limits.h"
#include "stats/window_batches.h"
#include "support/series.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace kelvaron {
namespace {

Cfg cfg_with(const char* fnin, float tseg, bool limits) {
  Cfg c;
  c.fnin = fnin;
  c.tseg = tseg;
  c.varconf = limits ? 1 : 0;
  return c;
}

using test::lines_of;

TEST(ResultHeader, WithLimits) {
  const std::string expected =
      "# KELVARON 1.2.1\n"
      "#\n"
      "# Input:\n"
      "# ------\n"
      "# File = core7.txt\n"
      "# TSeg =  10.0000000\n"
      "# alpha =  5.00000007E-02\n"
      "#\n"
      "# Result Columns:\n"
      "# ---------------\n"
      "#  1:  Time = Time or age\n"
      "#  2:  Mean = Time-dependent mean\n"
      "#  3:   Var = Time-dependent variance\n"
      "#  4:    Np = Number of points in window\n"
      "#  5: VarLo = Lower confidence level for variance\n"
      "#  6: VarHi = Upper confidence level for variance\n"
      "#\n"
      "set title 'core7.txt'\n"
      "set xlabel 'Age'\n"
      "set ylabel 'Mean'\n"
      "#\n"
      "plot '-' u 1:2\n"
      "#  Time           Mean          Var          Np     VarLo         VarHi\n";
  EXPECT_EQ(result_header(cfg_with("core7.txt", 10.0f, true)), expected);
}

TEST(ResultHeader, WithoutLimitsDropsTheAlphaAndLimitLines) {
  const std::vector<std::string> lines = lines_of(result_header(cfg_with("a b.txt", 1.0e9f, false)));
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[4], "# File = a b.txt");
  EXPECT_EQ(lines[5], "# TSeg =  1.00000000E+09");
  EXPECT_EQ(lines[6], "#");
  EXPECT_EQ(lines[13], "#");
  EXPECT_EQ(lines[14], "set title 'a b.txt'");
  EXPECT_EQ(lines[19], "#  Time           Mean          Var          Np");
}

TEST(ResultHeader, ColumnPositions) {
  const std::string h = lines_of(result_header(cfg_with("x", 1.0f, true))).back();
  ASSERT_EQ(h.size(), 71u);
  EXPECT_EQ(h.substr(0, 7), "#  Time");
  EXPECT_EQ(h.substr(18, 4), "Mean");
  EXPECT_EQ(h.substr(32, 3), "Var");
  EXPECT_EQ(h.substr(45, 2), "Np");
  EXPECT_EQ(h.substr(52, 5), "VarLo");
  EXPECT_EQ(h.substr(66, 5), "VarHi");
  // The "=" of the column descriptions stands in column 13.
  for (const std::string& line : lines_of(result_header(cfg_with("x", 1.0f, true)))) {
    if (line.rfind("#  ", 0) == 0 && line.find(':') == 4) {
      EXPECT_EQ(line.find('='), 12u) << line;
    }
  }
}

TEST(ResultHeader, ApostropheInTheTitleIsDoubledForGnuplot) {
  const std::vector<std::string> lines = lines_of(result_header(cfg_with("it's.txt", 1.0f, false)));
  EXPECT_EQ(lines[4], "# File = it's.txt");
  EXPECT_EQ(lines[14], "set title 'it''s.txt'");
  const std::vector<std::string> evil = lines_of(result_header(cfg_with("x'; system 'rm -rf ~", 1.0f, false)));
  EXPECT_EQ(evil[14], "set title 'x''; system ''rm -rf ~'");
}

TEST(ResultHeader, LongNamesAreWrittenWhole) {
  for (const std::string& name : {std::string(60, 'n'), std::string(61, 'n'),
                                  "/data/ice cores/EDML " + std::string(4000, 'd') + "/run 1.txt"}) {
    SCOPED_TRACE(name.size());
    const std::vector<std::string> lines = lines_of(result_header(cfg_with(name.c_str(), 1.0f, false)));
    EXPECT_EQ(lines[4], "# File = " + name);
    EXPECT_EQ(lines[14], "set title '" + name + "'");
  }
}

TEST(ResultRow, NumberForms) {
  struct Case {
    float tmean, xmean, var;
    std::int32_t np;
    bool limits;
    float lower, upper;
    const char* row;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {5.25f, 3.2145f, 0.0123f, 12, true, 6.17254e-3f, 3.5459e-2f,
       "0.525000E+01  0.321450E+01  0.123000E-01     12  0.617254E-02  0.354590E-01\n"},
      {6.0f, -0.75f, 0.125f, 2, true, -99999.0f, -99999.0f,
       "0.600000E+01  -.750000E+00  0.125000E+00      2  -.999990E+05  -.999990E+05\n"},
      {6.0f, -0.75f, 0.125f, 2, false, 0, 0, "0.600000E+01  -.750000E+00  0.125000E+00      2\n"},
      {1.0f, 0.0f, -nan, 1, true, -99999.0f, -99999.0f,
       "0.100000E+01  0.000000E+00  -NaN              1  -.999990E+05  -.999990E+05\n"},
      {1.0f, std::numeric_limits<float>::infinity(), nan, 25000, true, nan, -std::numeric_limits<float>::infinity(),
       "0.100000E+01  Inf           NaN           25000  NaN           -Inf        \n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(result_row(c.tmean, c.xmean, c.var, c.np, c.limits, c.lower, c.upper), c.row);
  }
}

// Np keeps its five columns up to 99999; a longer number is written whole
// and pushes the limit columns right, two blanks still before each.
TEST(ResultRow, NpFieldWidensBeyondFiveDigits) {
  const std::string front = "0.100000E+01  0.200000E+01  0.300000E+01  ";
  const std::string limits = "  0.400000E+01  0.500000E+01\n";
  struct Case {
    std::int32_t np;
    const char* field;
  };
  const Case cases[] = {
      {1, "    1"},           {9999, " 9999"},         {99999, "99999"},        {100000, "100000"},
      {123456, "123456"},     {1000000, "1000000"},    {10000000, "10000000"}, {999999999, "999999999"},
      {2147483647, "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.np);
    EXPECT_EQ(result_row(1.0f, 2.0f, 3.0f, c.np, true, 4.0f, 5.0f), front + c.field + limits);
    EXPECT_EQ(result_row(1.0f, 2.0f, 3.0f, c.np, false, 4.0f, 5.0f), front + c.field + "\n");
  }
}

TEST(WriteResults, ReplacesAnExistingFileAndComputesTheLimits) {
  test::TempDir dir;
  dir.write("out.res", std::string(10000, 'x'));
  Cfg c = cfg_with("in.txt", 2.0f, true);
  c.fnout = dir.path("out.res");
  WindowTable w;
  w.tmean = {5.25f, 6.0f, 7.0f};
  w.xmean = {3.2145f, -0.75f, 1.0f};
  w.var = {0.0123f, 0.125f, 0.0f};
  w.np = {12, 2, 3};
  w.nwin = 3;
  ASSERT_TRUE(write_results(c, w).ok());
  const std::vector<std::string> lines = lines_of(dir.read("out.res"));
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[23], "0.525000E+01  0.321450E+01  0.123000E-01     12  0.617242E-02  0.354587E-01");
  EXPECT_EQ(lines[24], "0.600000E+01  -.750000E+00  0.125000E+00      2  -.999990E+05  -.999990E+05");
  // Zero variance: both limits zero.
  EXPECT_EQ(lines[25], "0.700000E+01  0.100000E+01  0.000000E+00      3  0.000000E+00  0.000000E+00");
}

// A handler that raises, as an embedding program's would.
struct Stopped : std::runtime_error {
  explicit Stopped(const FatalError& e) : std::runtime_error(e.line) {}
};
void raise_stop(const FatalError& e) { throw Stopped(e); }

TEST(WriteResults, AWindowPastTheSearchsLimitGetsItsRowWithoutAStop) {
  // A window of 750 points meets the search's iteration limit at alpha
  // 0.05, which once ended the run after the rows before it: now every row
  // is written, with the limits of the variance-limits unit, and the
  // library's error handler is never called.
  test::TempDir dir;
  Cfg c = cfg_with("in.txt", 2.0f, true);
  c.fnout = dir.path("out.res");
  WindowTable w;
  w.tmean = {1.0f, 2.0f, 3.0f, 4.0f};
  w.xmean = {0.5f, 0.25f, 0.125f, 1.0f};
  w.var = {0.0123f, 0.125f, 2.5f, 0.0123f};
  w.np = {12, 2, 750, 12};
  w.nwin = 4;
  const ErrorHandler previous = set_error_handler(raise_stop);
  EXPECT_TRUE(write_results(c, w).ok());
  set_error_handler(previous);
  LimitQuantiles q(c.alpha);
  const VarianceLimits first = q.limits(12, 0.0123f);
  const VarianceLimits third = q.limits(750, 2.5f);
  EXPECT_EQ(dir.read("out.res"), result_header(c) + result_row(1.0f, 0.5f, 0.0123f, 12, true, first.lower, first.upper) +
                                     result_row(2.0f, 0.25f, 0.125f, 2, true, kNoLimit, kNoLimit) +
                                     result_row(3.0f, 0.125f, 2.5f, 750, true, third.lower, third.upper) +
                                     result_row(4.0f, 1.0f, 0.0123f, 12, true, first.lower, first.upper));
}

// Rows reach the file through two ways, small hand-overs before a new
// quantile through the stream's buffer and full blocks past it: a result
// of several blocks, new window sizes at irregular gaps (so that both ways
// alternate), is the header and the rows in order, with and without limits.
TEST(WriteResults, ManyBlocksKeepTheirOrderThroughBothWays) {
  const std::vector<int> new_size_at = {1, 2, 700, 710, 2000, 2005, 2006, 3500, 5200};
  WindowTable w;
  for (int k = 0; k < 6000; ++k) {
    const auto later = static_cast<std::int32_t>(
        std::count_if(new_size_at.begin(), new_size_at.end(), [k](int at) { return at <= k; }));
    w.tmean.push_back(static_cast<float>(k) * 0.37f);
    w.xmean.push_back(static_cast<float>(k % 23) - 11.5f);
    w.var.push_back(0.01f * static_cast<float>(k % 17 + 1));
    w.np.push_back(3 + later);
  }
  w.nwin = 6000;
  for (const bool limits : {true, false}) {
    SCOPED_TRACE(limits ? "limits" : "no limits");
    test::TempDir dir;
    Cfg c = cfg_with("in.txt", 2.0f, limits);
    c.fnout = dir.path("out.res");
    ASSERT_TRUE(write_results(c, w).ok());
    LimitQuantiles q(c.alpha);
    std::string expected = result_header(c);
    for (std::size_t k = 0; k < w.tmean.size(); ++k) {
      const VarianceLimits v = limits ? q.limits(w.np[k], w.var[k]) : VarianceLimits{};
      expected += result_row(w.tmean[k], w.xmean[k], w.var[k], w.np[k], limits, v.lower, v.upper);
    }
    ASSERT_GT(expected.size(), std::size_t{4} << 16);
    EXPECT_EQ(dir.read("out.res"), expected);
  }
}

TEST(WriteResults, NoWindowsGivesTheHeaderAlone) {
  test::TempDir dir;
  Cfg c = cfg_with("in.txt", 2.0f, false);
  c.fnout = dir.path("out.res");
  ASSERT_TRUE(write_results(c, WindowTable{}).ok());
  EXPECT_EQ(dir.read("out.res"), result_header(c));
}

TEST(WriteResults, ReportsAFileThatCannotBeCreated) {
  test::TempDir dir;
  Cfg c = cfg_with("in.txt", 2.0f, false);
  c.fnout = dir.path("nodir/out.res");
  EXPECT_EQ(write_results(c, WindowTable{}).how, ResultStatus::not_created);
  EXPECT_FALSE(dir.exists("nodir"));
}

// Memory that runs out in a process whose new-handler does not stop it (an
// embedding's): the run fails and the old result stays, unlike at a
// numerical stop, where the rows so far replace it.
TEST(WriteResults, MemoryThatRunsOutLeavesTheOldResult) {
  test::TempDir dir;
  dir.write("out.res", "old\n");
  Cfg c = cfg_with("in.txt", 2.0f, false);
  c.fnout = dir.path("out.res");
  WindowTable w;
  w.nwin = 3000;  // more rows than one 64 KiB block, so the progress is told
  w.tmean.assign(3000, 1.0f);
  w.xmean.assign(3000, 2.0f);
  w.var.assign(3000, 3.0f);
  w.np.assign(3000, 4);
  const ProgressReport out_of_memory = [](std::int64_t, std::int64_t) { throw std::bad_alloc(); };
  EXPECT_THROW(write_results(c, w, out_of_memory), std::bad_alloc);
  EXPECT_EQ(dir.read("out.res"), "old\n");
  EXPECT_EQ(dir.listing(), "out.res\n");
}

// The rows are formatted in slices on worker threads and handed over in
// order: every thread count writes the one-thread bytes, in each form of
// the file (limits or none, the plain tables, an anchor and added columns),
// and the progress rises to the last window.
// Streamed batches on several threads: the ring leaves the index-order
// variances of long windows to the threads that format, and the batches'
// look for the variance's excess (on_batch) to the thread that ends a span,
// in no given order.  The bytes, and the columns each batch is told, are
// those of one thread; with npmin above every window, NaN everywhere
// (such windows are never summed).
TEST(WriteResults, StreamedLongWindowsOnThreadsAsOnOne) {
  // Values of six decimals between 3 and 4, windows of 30000 points: a
  // few windows' variances fail the rounding test and go to the index order.
  constexpr std::size_t kPoints = 100000;
  std::vector<float> t(kPoints), x(kPoints);
  std::uint64_t state = 13;
  for (std::size_t i = 0; i < kPoints; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    t[i] = static_cast<float>(i);
    x[i] = static_cast<float>(3.0 + static_cast<double>((state >> 33) % 1000000) * 1.0e-6);
  }
  const SeriesStore s = test::series_of(t, x);
  WindowTable probe;
  WindowPaths paths;
  window_stats(29999.0f, s, probe, &paths);
  ASSERT_GT(paths.index_order, 0);
  test::TempDir dir;
  for (const float npmin : {1.0f, 30001.0f}) {
    Cfg c = cfg_with("in.txt", 29999.0f, true);
    c.npmin = npmin;
    c.fnout = dir.path("out.res");
    std::string one;
    std::map<std::size_t, std::vector<std::uint32_t>> told_one;
    for (const unsigned threads : {1u, 4u}) {
      set_run_threads(threads);
      WindowTable table;
      WindowBatches batches(c.tseg, window_shape(c), s, table);
      ASSERT_TRUE(batches.streamed());
      std::mutex held;
      std::map<std::size_t, std::vector<std::uint32_t>> told;
      batches.on_batch = [&](std::size_t base, std::size_t size, const float*, const float*, const float* var) {
        const std::lock_guard lock(held);
        for (std::size_t i = 0; i < size; ++i) told[base].push_back(std::bit_cast<std::uint32_t>(var[i]));
      };
      ASSERT_TRUE(write_results(c, batches, table).ok());
      if (threads == 1) {
        one = dir.read("out.res");
        told_one = told;
      } else {
        EXPECT_TRUE(dir.read("out.res") == one) << "npmin " << npmin;
        EXPECT_TRUE(told == told_one) << "npmin " << npmin;
      }
    }
    set_run_threads(0);
  }
}

TEST(WriteResults, EveryThreadCountWritesTheOneThreadBytes) {
  test::TempDir dir;
  constexpr std::size_t kWindows = 70001;  // more than a span of rows, odd
  WindowTable w;
  ExtraColumns extra{{"SD", "Standard deviation", {}}};
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  const auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 32);
  };
  for (std::size_t k = 0; k < kWindows; ++k) {
    w.tmean.push_back(static_cast<float>(k) * 0.37f);
    w.xmean.push_back(k % 997 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                   : static_cast<float>(next() % 100000) / 128.0f - 300.0f);
    w.var.push_back(static_cast<float>(next() % 5000) / 64.0f);
    // Sizes that bring new quantiles all along, and windows with none.
    w.np.push_back(static_cast<std::int32_t>(k < 100 ? k % 5 : 1 + next() % (k < 40000 ? 30 : 700)));
    w.anchor.push_back(static_cast<float>(k) * 0.37f - 0.125f);
    extra[0].values.push_back(static_cast<float>(next() % 1000) / 7.0f);
  }
  w.nwin = static_cast<std::int32_t>(kWindows);
  for (const char* form : {"gnuplot", "csv", "tsv"}) {
    for (const bool limits : {true, false}) {
      for (const bool shaped : {false, true}) {
        Cfg c = cfg_with("in.txt", 2.0f, limits);
        c.outformat = form;
        if (shaped) c.anchor = "centred";
        c.fnout = dir.path("out.res");
        std::string one;
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
          set_run_threads(threads);
          std::int64_t last = 0;
          bool rising = true;
          const ProgressReport progress = [&](std::int64_t done, std::int64_t total) {
            rising = rising && done > last && total == static_cast<std::int64_t>(kWindows);
            last = done;
          };
          ASSERT_TRUE(write_results(c, w, progress, nullptr, shaped ? extra : ExtraColumns{}).ok());
          EXPECT_TRUE(rising && last > 0 && last < static_cast<std::int64_t>(kWindows)) << threads;
          if (threads == 1) {
            one = dir.read("out.res");
          } else {
            EXPECT_TRUE(dir.read("out.res") == one) << form << " limits " << limits << " threads " << threads;
          }
        }
        std::size_t rows = 0;
        for (const std::string& line : lines_of(one))
          if (line[0] != '#' && line.rfind("set ", 0) != 0 && line.rfind("plot ", 0) != 0) ++rows;
        EXPECT_EQ(rows, kWindows + (form[0] == 'g' ? 0 : 1)) << form;
      }
    }
  }
  set_run_threads(0);
}

}  // namespace
}  // namespace kelvaron
