// The window statistics of one series, timed in this process: the
// counterpart of pandas' rolling mean, variance and count in
// bench/pandas_compare.py.
//
//   window_timer SERIES TSEG ROUNDS [all]
//
// Reads SERIES as the program does, then computes the window table (ends,
// means, variances, point counts) ROUNDS times, with `all` the windows of
// ends = 'all' (one at every point), and prints one line:
//   windows N best_ms B median_ms M exact E rounded R index_order I
// the path counts being those of the last round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "input/series_file.h"
#include "stats/window_shapes.h"
#include "stats/window_stats.h"

int main(int argc, char** argv) {
  using namespace kelvaron;
  const bool all = argc == 5 && std::string_view(argv[4]) == "all";
  if (argc != 4 && !all) {
    std::fprintf(stderr, "usage: window_timer SERIES TSEG ROUNDS [all]\n");
    return 2;
  }
  char* end = nullptr;
  const double tseg = std::strtod(argv[2], &end);
  const long rounds = std::strtol(argv[3], nullptr, 10);
  if (*end != '\0' || !(tseg >= 0.0) || rounds < 1 || rounds > 100000) {
    std::fprintf(stderr, "window_timer: TSEG wants a number >= 0, ROUNDS a whole number from 1 to 100000\n");
    return 2;
  }
  SeriesStore series;
  if (const auto refused = read_series_file(argv[1], series)) {
    std::fputs(refused->standard_output().c_str(), stdout);
    std::fputs(refused->standard_error().c_str(), stderr);
    return 1;
  }
  WindowTable table;
  WindowPaths paths;
  std::vector<double> ms;
  for (long r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    if (all) {
      WindowShape shape;
      shape.to_end = true;
      window_stats(static_cast<float>(tseg), shape, series, table, &paths);
    } else {
      window_stats(static_cast<float>(tseg), series, table, &paths);
    }
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("windows %d best_ms %.3f median_ms %.3f exact %lld rounded %lld index_order %lld\n",
              table.nwin, ms.front(), ms[ms.size() / 2], static_cast<long long>(paths.exact + paths.nan_pattern),
              static_cast<long long>(paths.rounded), static_cast<long long>(paths.index_order));
  return 0;
}
