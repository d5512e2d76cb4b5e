// The result rows reach the stream in blocks, and the blocks are handed on
// before every quantile not yet known.  The series has some 3000 windows of
// 11 points (one cached quantile pair), then a dense cluster whose windows
// hold 900 points and less: the single-precision search cannot answer the
// largest of those, far more than one block of rows after the start (it
// once stopped the run there), and their limits come from the accurate
// quantile.  Every row is the one the units compute in this process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/records.h"
#include "output/result_file.h"
#include "input/series_reader.h"
#include "stats/variance_limits.h"
#include "stats/window_stats.h"
#include "probability/chi2_quantile.h"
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

TEST(LongWindows, EveryRowAfterManyBlocksAndPastTheSearchsLimit) {
  const std::string series = clustered_series();
  test::TempDir dir;
  dir.write("s.txt", series);
  dir.write("c.cfg", "&cfg\ntseg = 10.0, fnin = 's.txt', fnout = 'r.res'\n/\n");
  const test::ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out + r.err, "");
  const std::string res = dir.read("r.res");
  const std::vector<std::string> lines = test::lines_of(res);
  constexpr std::size_t kHeaderLines = 23;
  ASSERT_GT(lines.size(), kHeaderLines);
  const std::size_t rows = lines.size() - kHeaderLines;

  // The same windows, and the rows they should have, in this process.
  SeriesStore store;
  ASSERT_EQ(scan_series(series, store), SeriesScan::ok);
  WindowTable table;
  window_stats(10.0f, store, table);
  ASSERT_EQ(rows, static_cast<std::size_t>(table.nwin));
  LimitQuantiles quantiles(0.05f);
  std::size_t first_past_the_search = rows;
  for (std::size_t k = 0; k < rows; ++k) {
    const std::int32_t np = table.np[k];
    const VarianceLimits v = quantiles.limits(np, table.var[k]);
    ASSERT_EQ(lines[kHeaderLines + k] + "\n",
              result_row(table.tmean[k], table.xmean[k], table.var[k], np, true, v.lower, v.upper))
        << "row " << k + 1;
    const float nu = static_cast<float>(np - 1);
    if (first_past_the_search == rows && nu >= 2.0f &&
        (chi2_quantile_checked(nu, 0.975f).failure != Chi2Failure::none ||
         chi2_quantile_checked(nu, 0.025f).failure != Chi2Failure::none)) {
      first_past_the_search = k;
    }
  }
  ASSERT_LT(first_past_the_search, rows) << "no window needed the accurate quantile";
  EXPECT_GT(first_past_the_search * 76, std::size_t{1} << 17) << "it should come after several blocks of rows";
}

}  // namespace
}  // namespace kelvaron
