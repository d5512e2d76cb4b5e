// The added statistics of one series, timed in this process, for
// bench/extras_compare.py.
//
//   extras_timer SERIES TSEG ROUNDS STATS [QUANTILES]
//
// Reads SERIES as the program does, then ROUNDS times, in turn (so that a
// machine others share favours none of them): the window table alone
// (window_stats); the table and window_extras with no statistics (the check
// of the variance's excess alone, as every run has it); the table and the
// columns STATS asks for (a comma-separated list; QUANTILES the same).
// Prints one line of medians (and the least times):
//   windows N table_ms T none_ms A none_best a stats_ms B stats_best b
//   ratio R check_percent C
// R the median of the rounds' ratios B/A, C of the check's cost 100 (A/T - 1).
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
  Cfg none;
  // Mode 0: the table alone; 1: and the added columns of `c` with the
  // check of the variance's excess, as a run does.
  const auto time_ms = [&](const Cfg& c, bool extras, std::int32_t& nwin) {
    const auto t0 = std::chrono::steady_clock::now();
    WindowTable table;
    window_stats(tseg, series, table);
    if (extras) {
      VarianceExcess excess;
      const ExtraColumns extra = window_extras(c, series, table, &excess);
    }
    nwin = table.nwin;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> ms_table, ms0, ms1, ratio, check;
  std::int32_t nwin = 0;
  for (long r = 0; r < std::max(rounds, 1L); ++r) {
    ms_table.push_back(time_ms(none, false, nwin));
    ms0.push_back(time_ms(none, true, nwin));
    ms1.push_back(time_ms(cfg, true, nwin));
    ratio.push_back(ms1.back() / ms0.back());
    check.push_back(100.0 * (ms0.back() / ms_table.back() - 1.0));
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf(
      "windows %d table_ms %.2f none_ms %.2f none_best %.2f stats_ms %.2f stats_best %.2f ratio %.2f "
      "check_percent %.1f\n",
      nwin, median(ms_table), median(ms0), *std::min_element(ms0.begin(), ms0.end()), median(ms1),
      *std::min_element(ms1.begin(), ms1.end()), median(ratio), median(check));
  return 0;
}
