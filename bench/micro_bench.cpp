// Microbenchmarks of the units on the run's path: the series scanner, the
// window scan, the chi-square quantile and the row formatting, on the
// synthetic series of synthetic_series.h.  The C library's %.5E is measured
// beside format_eform as the yardstick of the formatter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/number_format.h"
#include "common/records.h"
#include "output/result_file.h"
#include "input/series_file.h"
#include "input/series_reader.h"
#include "stats/window_stats.h"
#include "probability/chi2_accurate.h"
#include "probability/chi2_quantile.h"
#include "support/random.h"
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

// The synthetic series of any length, read as the reader would (its lines
// hold decimal numbers, which strtof rounds as the reader does); every
// `nan_every`-th value NaN when it is not 0.
SeriesStore long_series(std::int64_t pairs, std::int64_t nan_every) {
  const std::string text = bench::synthetic_series(static_cast<int>(pairs), 7);
  SeriesStore s;
  s.t.reserve(static_cast<std::size_t>(pairs));
  s.x.reserve(static_cast<std::size_t>(pairs));
  const char* p = text.c_str();
  for (int skip = 0; skip < 2; ++skip) p = std::strchr(p, '\n') + 1;
  for (std::int64_t i = 0; i < pairs; ++i) {
    char* end;
    s.t.push_back(std::strtof(p, &end));
    s.x.push_back(std::strtof(end, &end));
    p = end + 1;
    if (nan_every != 0 && i % nan_every == nan_every / 2) s.x.back() = std::numeric_limits<float>::quiet_NaN();
  }
  s.npts = static_cast<std::int32_t>(pairs);
  return s;
}

const SeriesStore& cached_series(std::int64_t pairs, std::int64_t nan_every) {
  static std::map<std::pair<std::int64_t, std::int64_t>, SeriesStore> cache;
  auto it = cache.find({pairs, nan_every});
  if (it == cache.end()) it = cache.emplace(std::make_pair(pairs, nan_every), long_series(pairs, nan_every)).first;
  return it->second;
}

// The window statistics alone, with the share of windows on each way to
// their bits and the time per window; index_order = 1 sums every window in
// index order (the computation before the constant-time ways, with sixteen
// lanes).  Arguments: pairs, points per window (about), one NaN value in
// every N (0: none), index_order.
void BM_window_paths(benchmark::State& state) {
  const SeriesStore& s = cached_series(state.range(0), state.range(2));
  const float tseg = static_cast<float>(static_cast<double>(state.range(1)) * bench::kMeanStep);
  const bool index_order = state.range(3) != 0;
  WindowTable table;
  WindowPaths paths;
  for (auto _ : state) {
    if (index_order) {
      window_stats_index_order(tseg, s, table);
    } else {
      window_stats(tseg, s, table, &paths);
    }
    benchmark::DoNotOptimize(table.var.data());
  }
  const double nwin = table.nwin;
  state.counters["windows"] = nwin;
  // Seconds per window, printed with its SI prefix (n for nanoseconds).
  state.counters["time_per_window"] = benchmark::Counter(nwin * static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (!index_order && nwin > 0) {
    state.counters["exact_%"] = 100.0 * static_cast<double>(paths.exact) / nwin;
    state.counters["nan_rule_%"] = 100.0 * static_cast<double>(paths.nan_pattern) / nwin;
    state.counters["rounded_%"] = 100.0 * static_cast<double>(paths.rounded) / nwin;
    state.counters["index_order_%"] = 100.0 * static_cast<double>(paths.index_order) / nwin;
  }
}
BENCHMARK(BM_window_paths)
    ->ArgsProduct({{25000}, {20, 12500}, {0}, {0, 1}})
    ->ArgsProduct({{1000000}, {20, 2000}, {0}, {0, 1}})
    ->ArgsProduct({{1000000}, {200}, {0, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The shipped example, examples/core7.txt, at its own window (50 years)
// and a wider one.  Argument: tseg.
void BM_window_paths_core7(benchmark::State& state) {
  static SeriesStore store;
  if (store.npts == 0) {
    if (read_series_file(KELVARON_SOURCE_DIR "/examples/core7.txt", store)) std::abort();
  }
  const float tseg = static_cast<float>(state.range(0));
  WindowTable table;
  WindowPaths paths;
  for (auto _ : state) {
    window_stats(tseg, store, table, &paths);
    benchmark::DoNotOptimize(table.var.data());
  }
  const double nwin = table.nwin;
  state.counters["windows"] = nwin;
  if (nwin > 0) {
    state.counters["exact_%"] = 100.0 * static_cast<double>(paths.exact) / nwin;
    state.counters["nan_rule_%"] = 100.0 * static_cast<double>(paths.nan_pattern) / nwin;
    state.counters["rounded_%"] = 100.0 * static_cast<double>(paths.rounded) / nwin;
    state.counters["index_order_%"] = 100.0 * static_cast<double>(paths.index_order) / nwin;
  }
}
BENCHMARK(BM_window_paths_core7)->Arg(50)->Arg(500);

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
  test::Random rng(11);
  const auto exponent = [&rng] { return static_cast<int>(rng.below(12)) - 6; };  // -6 .. 5
  std::vector<float> v(4096);
  for (float& f : v) {
    f = static_cast<float>(1.0 + 9.0 * rng.uniform());
    for (int e = exponent(); e > 0; --e) f *= 10.0f;
    for (int e = exponent(); e < 0; ++e) f /= 10.0f;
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
  cfg.fnin = "synthetic.txt";
  cfg.fnout = "/tmp/kelvaron_micro_bench.res";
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
