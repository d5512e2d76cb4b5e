// The added statistics of one series, timed in this process, for
// bench/extras_compare.py.
//
//   extras_timer SERIES TSEG ROUNDS STATS [QUANTILES]
//
// Reads SERIES as the program does, then ROUNDS times computes the window
// table (window_stats) and the columns STATS asks for (a comma-separated
// list, "" for none; QUANTILES the same) and prints one line:
//   windows N best_ms B median_ms M
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/records.h"
#include "input/series_file.h"
#include "stats/window_extras.h"
#include "stats/window_stats.h"

namespace {

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t from = 0; from < s.size();) {
    std::size_t to = s.find(',', from);
    if (to == std::string::npos) to = s.size();
    out.push_back(s.substr(from, to - from));
    from = to + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvaron;
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: extras_timer SERIES TSEG ROUNDS STATS [QUANTILES]\n");
    return 2;
  }
  const float tseg = std::strtof(argv[2], nullptr);
  const long rounds = std::strtol(argv[3], nullptr, 10);
  Cfg cfg;
  cfg.stats = split(argv[4]);
  if (argc == 6)
    for (const std::string& p : split(argv[5])) cfg.quantiles.push_back(std::strtof(p.c_str(), nullptr));
  SeriesStore series;
  SeriesNotes notes;
  if (read_series_file(argv[1], series, notes)) {
    std::fprintf(stderr, "extras_timer: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<double> ms;
  std::int32_t nwin = 0;
  for (long r = 0; r < std::max(rounds, 1L); ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    WindowTable table;
    window_stats(tseg, series, table);
    VarianceExcess excess;
    const ExtraColumns extra = window_extras(cfg, series, table, &excess);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    nwin = table.nwin;
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("windows %d best_ms %.2f median_ms %.2f\n", nwin, sorted.front(), sorted[sorted.size() / 2]);
  return 0;
}
