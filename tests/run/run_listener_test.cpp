// What a run tells its listener, and what the listener can ask of it: a
// series held in memory gets the scan's diagnostics without a file to blame,
// and a stop asked at any point of a run leaves the old result as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/records.h"
#include "input/series_file.h"
#include "run/run_config.h"
#include "stats/window_extras.h"
#include "stats/window_stats.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

class Recorder : public RunListener {
 public:
  explicit Recorder(int stop_at = 0) : stop_at_(stop_at) {}
  Warnings warnings;
  int asked = 0;
  std::string events;  // A: an ask, P: a block of the result written
  void warn(const Warnings& got) override { warnings.insert(warnings.end(), got.begin(), got.end()); }
  ProgressReport writing(const std::string&, std::int32_t) override {
    return [this](std::int64_t, std::int64_t) { events += 'P'; };
  }
  bool interrupted() override {
    events += 'A';
    return ++asked == stop_at_;
  }

 private:
  int stop_at_;  // the ask that says stop; 0: none
};

SeriesStore series_of(std::initializer_list<float> t) {
  SeriesStore s;
  s.t.assign(t);
  s.x.assign(t.size(), 1.5f);
  s.npts = static_cast<std::int32_t>(t.size());
  return s;
}

// The diagnostics the program gives a file's series, here with "the series"
// for its name and no file or line.
TEST(RunSeries, DiagnosticsOfASeriesInMemoryBlameNoFile) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    SeriesStore series;
    float tseg, alpha;
    std::string text;  // the one warning
  };
  const Case cases[] = {
      {series_of({4, 3, 2, 1}), 1.5f, 0.05f,
       "the times fall here (3 after 4): a window takes the points after its first up to one more than tseg later, "
       "so with falling times it reaches to the end; list the points in rising time (ages from young to old) (2 "
       "more falls)"},
      {series_of({1, 2, 3, nan, 5, 6, 7, 8}), 1.5f, 0.05f,
       "the time of point 4 is NaN: its window takes every later point, so the scan ends there with 3 windows and "
       "the 4 points after it start none"},
      {series_of({1, 2}), 1.5f, 0.05f,
       "the series holds 2 pairs: a window starts at a point and needs two more after it, so no window can be "
       "formed"},
      {series_of({1, 2, 3}), 5.0f, 0.05f,
       "tseg = 5 reaches past the last point from the first window (the times of the series run from 1 to 3), so "
       "no window is formed; tseg is in the units of the series' times"},
      {series_of({1, 2, 3, 4, 5}), 1.5f, 0.95f,
       "alpha = 0.95 is the significance level: it gives 5 % limits for the variance (95 % limits are alpha = "
       "0.05)"},
  };
  for (const Case& c : cases) {
    Recorder r;
    WindowTable table;
    LimitColumns columns;
    EXPECT_FALSE(run_series(c.series, c.tseg, c.alpha, true, "limits", WindowShape{}, table, columns, r));
    ASSERT_EQ(r.warnings.size(), 1u) << c.text;
    EXPECT_EQ(warning_line(r.warnings[0]), "kelvaron: warning: " + c.text);
    EXPECT_EQ(columns.lower.size(), static_cast<std::size_t>(table.nwin));
  }
  Recorder r;
  WindowTable table;
  LimitColumns columns;
  const std::optional<RunStop> stop = run_series(series_of({1, 2, 3}), 1.5f, 1.5f, true, "limits", WindowShape{}, table, columns, r);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind, RunStop::Kind::config);
  EXPECT_EQ(stop->standard_error(), "alpha must lie strictly between 0 and 1 when limits is true, not 1.50000000\n");
}

// The reading of a series file is told in bytes of its size, piece by
// piece, before the writing is; a series on standard input is not.
TEST(RunListener, TheReadingIsToldInBytesOfTheFile) {
  test::TempDir dir;
  std::string series;
  for (int i = 0; i < 300000; ++i) series += std::to_string(i) + " " + std::to_string(i % 11) + ".5\n";
  dir.write("s.txt", series);
  const std::string config = dir.write("c.cfg", "&cfg\n tseg = 4.5, fnin = '" + dir.path("s.txt") + "', fnout = '" +
                                                    dir.path("r.res") + "', varconf = .false.\n/\n");
  struct Reader : RunListener {
    std::vector<std::pair<std::int64_t, std::int64_t>> read;
    std::string order;
    ProgressReport reading(const std::string& fnin) override {
      order += "R";
      EXPECT_NE(fnin.find("s.txt"), std::string::npos);
      return [this](std::int64_t done, std::int64_t total) { read.emplace_back(done, total); };
    }
    ProgressReport writing(const std::string&, std::int32_t points) override {
      order += "W";
      EXPECT_EQ(points, 300000);
      return nullptr;
    }
  } listener;
  ASSERT_FALSE(run_config(config, listener));
  EXPECT_EQ(listener.order, "RW");
  ASSERT_GE(listener.read.size(), 2u);  // pieces of 1 MiB
  const auto size = static_cast<std::int64_t>(series.size());
  for (std::size_t i = 0; i < listener.read.size(); ++i) {
    EXPECT_EQ(listener.read[i].second, size);
    if (i > 0) {
      EXPECT_GT(listener.read[i].first, listener.read[i - 1].first);
    }
  }
  EXPECT_EQ(listener.read.back().first, size);
}

// The variance's excess is counted as the rows are written and told after
// them, in the words and numbers of a table made whole, for long windows
// and for windows that fit the ring alike.
TEST(RunListener, TheExcessIsToldOnceTheRowsAreWritten) {
  test::TempDir dir;
  SeriesStore s;
  std::string series;
  for (int i = 0; i < 90000; ++i) {
    // A large spread, then a level large against its spread.
    const double x = i < 40000 ? (i % 17) * 3.25 : 100000.0 + (i % 3) * 0.01;
    char line[64];
    std::snprintf(line, sizeof line, "%d %.3f\n", i, x);
    series += line;
  }
  dir.write("s.txt", series);
  ASSERT_FALSE(read_series_file(dir.path("s.txt"), s));
  for (const float tseg : {33000.0f, 20.0f}) {
    const std::string config =
        dir.write("c.cfg", "&cfg\n tseg = " + std::to_string(tseg) + ", fnin = '" + dir.path("s.txt") + "', fnout = '" +
                               dir.path("r.res") + "', varconf = .false.\n/\n");
    struct Order : Recorder {
      ProgressReport writing(const std::string&, std::int32_t) override {
        events += 'W';
        return nullptr;
      }
      void warn(const Warnings& got) override {
        events += 'w';
        Recorder::warn(got);
      }
    } listener;
    ASSERT_FALSE(run_config(config, listener));
    // The whole table's count and first window.
    WindowTable whole;
    window_stats(tseg, s, whole);
    Cfg cfg;
    VarianceExcess excess;
    window_extras(cfg, s, whole, &excess);
    ASSERT_GT(excess.first, 0);
    Warnings expected;
    variance_excess_warning(dir.path("s.txt"), whole, excess, expected);
    ASSERT_EQ(listener.warnings.size(), 1u);
    EXPECT_EQ(listener.warnings[0].text, expected[0].text);
    EXPECT_GT(listener.events.find('w'), listener.events.find('W')) << listener.events;
  }
  // strict refuses the run before the result is opened, short windows and
  // long alike, the old result kept.
  for (const float tseg : {33000.0f, 20.0f}) {
    dir.write("r.res", "an old result\n");
    const std::string config = dir.write("c.cfg", "&cfg\n tseg = " + std::to_string(tseg) + ", fnin = '" +
                                                      dir.path("s.txt") + "', fnout = '" + dir.path("r.res") +
                                                      "', varconf = .false., strict = .true.\n/\n");
    Recorder listener;
    const std::optional<RunStop> stop = run_config(config, listener);
    ASSERT_TRUE(stop);
    EXPECT_NE(stop->line.find("strict = .true."), std::string::npos) << stop->line;
    ASSERT_EQ(listener.warnings.size(), 1u);
    EXPECT_EQ(dir.read("r.res"), "an old result\n");
  }
}

// Asked between the steps and after each block of the result: a stop at
// any of those asks ends the run with the old result whole and no
// temporary file left; without one the run writes its result.
TEST(RunListener, AStopAtAnyAskKeepsTheOldResult) {
  test::TempDir dir;
  std::string series = "# t x\n";
  for (int i = 0; i < 3000; ++i) series += std::to_string(i) + " " + std::to_string(i % 7) + ".25\n";
  dir.write("s.txt", series);
  const std::string config = dir.write("c.cfg", "&cfg\n tseg = 4.5, fnin = '" + dir.path("s.txt") + "', fnout = '" +
                                                    dir.path("r.res") + "', varconf = .true.\n/\n");
  Recorder whole;
  ASSERT_FALSE(run_config(config, whole));
  const std::string result = dir.read("r.res");
  // After reading the series and after the scan, after each block, and
  // once more before the rename.
  EXPECT_TRUE(std::regex_match(whole.events, std::regex("AA(PA){3,}A"))) << whole.events;
  for (int at = 1; at <= whole.asked; ++at) {
    dir.write("r.res", "an old result\n");
    Recorder r(at);
    const std::optional<RunStop> stop = run_config(config, r);
    ASSERT_TRUE(stop) << at;
    EXPECT_EQ(stop->kind, RunStop::Kind::interrupted);
    EXPECT_EQ(r.asked, at);
    EXPECT_EQ(dir.read("r.res"), "an old result\n") << at;
    EXPECT_EQ(dir.listing(), "c.cfg\nr.res\ns.txt\n") << at;
  }
  Recorder again;
  ASSERT_FALSE(run_config(config, again));
  EXPECT_EQ(dir.read("r.res"), result);
}

}  // namespace
}  // namespace kelvaron
