// The result rows reach the stream in blocks; a numerical stop must still
// leave every row before the failing window, and no other.  The series has
// some 3000 windows of 11 points (one cached quantile pair), then a dense
// cluster whose windows hold 900 points and less: the first of those whose
// quantile cannot be found stops the run, far more than one block of rows
// after the start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/records.h"
#include "analysis/result_file.h"
#include "analysis/series_reader.h"
#include "analysis/variance_limits.h"
#include "analysis/window_stats.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace kelvaron {
namespace {

std::string clustered_series() {
  std::string s = "# 3000 points a year apart, 900 in nine years, 100 more a year apart\n";
  char line[64];
  double t = 0.0;
  auto add = [&](double dt, int count, int period) {
    for (int i = 0; i < count; ++i) {
      t += dt;
      std::snprintf(line, sizeof line, "%.3f %.4f\n", t, 3.0 + 0.001 * (i % period));
      s += line;
    }
  };
  add(1.0, 3000, 17);
  add(0.01, 900, 13);
  add(1.0, 100, 1);
  return s;
}

TEST(StopKeepsRows, EveryRowBeforeTheFailingWindowAndNoOther) {
  const std::string series = clustered_series();
  test::TempDir dir;
  dir.write("s.txt", series);
  dir.write("c.cfg", "&cfg\ntseg = 10.0, fnin = 's.txt', fnout = 'r.res'\n/\n");
  const test::ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out.rfind(" nrerror: a too large, ITMAX too small in g", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "program terminated by nrerror\n");
  const std::string res = dir.read("r.res");
  ASSERT_FALSE(res.empty());
  EXPECT_EQ(res.back(), '\n');
  const std::vector<std::string> lines = test::lines_of(res);
  constexpr std::size_t kHeaderLines = 23;
  ASSERT_GT(lines.size(), kHeaderLines);
  const std::size_t rows = lines.size() - kHeaderLines;
  EXPECT_GT(rows * 76, std::size_t{1} << 17) << "the stop should come after several blocks of rows";

  // The same windows, and the rows they should have, in this process.
  SeriesStore store;
  ASSERT_EQ(scan_series(series, store), SeriesScan::ok);
  WindowTable table;
  window_stats(10.0f, store, table);
  ASSERT_LT(rows, static_cast<std::size_t>(table.nwin));
  LimitQuantiles quantiles(0.05f);
  for (std::size_t k = 0; k < rows; ++k) {
    const std::int32_t np = table.np[k];
    const VarianceLimits v = quantiles.limits(np, table.var[k]);
    ASSERT_EQ(lines[kHeaderLines + k] + "\n",
              result_row(table.tmean[k], table.xmean[k], table.var[k], np, true, v.lower, v.upper))
        << "row " << k + 1;
  }
  // The failing window needs quantiles no window before it needed, and
  // they end the run.
  const std::int32_t np = table.np[rows];
  EXPECT_FALSE(quantiles.known(np));
  EXPECT_EXIT(quantiles.limits(np, table.var[rows]), ::testing::ExitedWithCode(1), "program terminated by nrerror");
}

}  // namespace
}  // namespace kelvaron
