// The added statistics of one series, timed in this process, for
// bench/extras_compare.py.
//
//   extras_timer SERIES TSEG ROUNDS STATS [QUANTILES]
//
// Reads SERIES as the program does, then ROUNDS times computes the window
// table (window_stats) and the added columns (window_extras, whose check of
// the variance's excess runs with no statistics too) twice in turn: with
// none and with those STATS asks for (a comma-separated list; QUANTILES the
// same).  Taking them in turn keeps a machine that others share from
// favouring either.  Prints one line of medians (and the least times):
//   windows N none_ms A none_best a stats_ms B stats_best b ratio R
// R the median of the rounds' ratios.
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
  const auto time_ms = [&](const Cfg& c, std::int32_t& nwin) {
    const auto t0 = std::chrono::steady_clock::now();
    WindowTable table;
    window_stats(tseg, series, table);
    VarianceExcess excess;
    const ExtraColumns extra = window_extras(c, series, table, &excess);
    nwin = table.nwin;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> ms0, ms1, ratio;
  std::int32_t nwin = 0;
  for (long r = 0; r < std::max(rounds, 1L); ++r) {
    ms0.push_back(time_ms(none, nwin));
    ms1.push_back(time_ms(cfg, nwin));
    ratio.push_back(ms1.back() / ms0.back());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("windows %d none_ms %.2f none_best %.2f stats_ms %.2f stats_best %.2f ratio %.2f\n", nwin, median(ms0),
              *std::min_element(ms0.begin(), ms0.end()), median(ms1), *std::min_element(ms1.begin(), ms1.end()),
              median(ratio));
  return 0;
}
