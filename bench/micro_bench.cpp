// Microbenchmarks of the units on the run's path: the series scanner, the
// window scan, the chi-square quantile and the row formatting, on the
// synthetic series of synthetic_series.h.  The C library's %.5E is measured
// beside format_eform as the yardstick of the formatter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/number_format.h"
#include "analysis/records.h"
#include "analysis/result_file.h"
#include "analysis/series_reader.h"
#include "analysis/window_stats.h"
#include "probability/chi2_accurate.h"
#include "probability/chi2_quantile.h"
#include "synthetic_series.h"

namespace {

using namespace kelvaron;

const std::string& series_text(int pairs) {
  static std::string text[3];
  const int slot = pairs == 500 ? 0 : pairs == 5000 ? 1 : 2;
  if (text[slot].empty()) text[slot] = bench::synthetic_series(pairs, 7);
  return text[slot];
}

const SeriesStore& series(int pairs) {
  static SeriesStore store[3];
  const int slot = pairs == 500 ? 0 : pairs == 5000 ? 1 : 2;
  if (store[slot].npts == 0) scan_series(series_text(pairs), store[slot]);
  return store[slot];
}

void BM_scan_series(benchmark::State& state) {
  const std::string& text = series_text(static_cast<int>(state.range(0)));
  SeriesStore store;
  for (auto _ : state) {
    scan_series(text, store);
    benchmark::DoNotOptimize(store.t.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * store.npts);
}
BENCHMARK(BM_scan_series)->Arg(500)->Arg(5000)->Arg(25000);

// Arguments: pairs, points per window (about).
void BM_window_stats(benchmark::State& state) {
  const SeriesStore& s = series(static_cast<int>(state.range(0)));
  const float tseg = static_cast<float>(static_cast<double>(state.range(1)) * bench::kMeanStep);
  WindowTable table;
  for (auto _ : state) {
    window_stats(tseg, s, table);
    benchmark::DoNotOptimize(table.var.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * table.nwin);
  state.counters["windows"] = table.nwin;
}
BENCHMARK(BM_window_stats)->ArgsProduct({{500, 5000, 25000}, {20, 200}});

// Arguments: nu, and p as 1000 p.
void BM_chi2_quantile(benchmark::State& state) {
  const float nu = static_cast<float>(state.range(0));
  const float p = static_cast<float>(static_cast<double>(state.range(1)) / 1000.0);
  for (auto _ : state) benchmark::DoNotOptimize(chi2_quantile(nu, p));
}
BENCHMARK(BM_chi2_quantile)->ArgsProduct({{2, 20, 200, 700}, {25, 975}});

// Arguments: nu, the smaller tail as its decimal exponent or as 1000 t
// (positive), and 1 for the upper tail.  Each call solves for a different
// nu near the given one, so nothing is reused between calls.
void BM_chi2_quantile_accurate(benchmark::State& state) {
  const double nu0 = static_cast<double>(state.range(0));
  const auto code = state.range(1);
  const double t = code < 0 ? std::pow(10.0, static_cast<double>(code)) : static_cast<double>(code) / 1000.0;
  const bool upper = state.range(2) != 0;
  int k = 0;
  for (auto _ : state) {
    const double nu = nu0 + (k++ & 63);
    benchmark::DoNotOptimize(upper ? chi2_quantile_accurate(nu, 1.0 - t, t) : chi2_quantile_accurate(nu, t, 1.0 - t));
  }
}
BENCHMARK(BM_chi2_quantile_accurate)
    ->ArgsProduct({{2, 20, 200, 499, 750, 2000, 100000, 100000000}, {25, -7, -45}, {0, 1}});

// Values of the kinds a result file holds: times, means, variances, limits.
std::vector<float> row_values() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> mantissa(1.0f, 10.0f);
  std::uniform_int_distribution<int> exponent(-6, 5);
  std::vector<float> v(4096);
  for (float& f : v) {
    f = mantissa(rng);
    for (int e = exponent(rng); e > 0; --e) f *= 10.0f;
    for (int e = exponent(rng); e < 0; ++e) f /= 10.0f;
  }
  return v;
}

void BM_format_eform(benchmark::State& state) {
  const std::vector<float> v = row_values();
  char out[16];
  std::size_t i = 0;
  for (auto _ : state) {
    format_eform(v[i++ & 4095], out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_format_eform);

void BM_snprintf_E(benchmark::State& state) {
  const std::vector<float> v = row_values();
  char out[32];
  std::size_t i = 0;
  for (auto _ : state) {
    std::snprintf(out, sizeof out, "%12.5E", static_cast<double>(v[i++ & 4095]));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_snprintf_E);

void BM_result_row(benchmark::State& state) {
  const std::vector<float> v = row_values();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string row = result_row(v[i & 4095], v[(i + 1) & 4095], v[(i + 2) & 4095], 21, true,
                                       v[(i + 3) & 4095], v[(i + 4) & 4095]);
    benchmark::DoNotOptimize(row.data());
    i += 5;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_result_row);

// The whole run in this process, from the series text in memory to the
// result file (in the temporary folder): the in-process cost per window,
// without process start-up.  Arguments: pairs, points per window (about),
// limits on (1) or off (0).
void BM_whole_run(benchmark::State& state) {
  const std::string& text = series_text(static_cast<int>(state.range(0)));
  Cfg cfg;
  cfg.tseg = static_cast<float>(static_cast<double>(state.range(1)) * bench::kMeanStep);
  cfg.fnin = PathText::from("synthetic.txt");
  cfg.fnout = PathText::from("/tmp/kelvaron_micro_bench.res");
  cfg.varconf = state.range(2) != 0 ? 1 : 0;
  SeriesStore store;
  WindowTable table;
  for (auto _ : state) {
    scan_series(text, store);
    window_stats(cfg.tseg, store, table);
    if (!write_results(cfg, table).ok()) {
      state.SkipWithError("cannot create the result file");
      break;
    }
  }
  std::remove("/tmp/kelvaron_micro_bench.res");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * table.nwin);
  state.counters["windows"] = table.nwin;
}
BENCHMARK(BM_whole_run)->ArgsProduct({{500, 5000, 25000}, {20, 200}, {1, 0}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
