// Each window shape against today's forward windows on one synthetic series
// (bench/synthetic_series.h), timed in this process:
//
//   shape_timer PAIRS ROUNDS
//
// For windows of about 20 and 2000 points (tseg = 20 and 2000 mean steps)
// prints one line per shape: its windows, its best time over ROUNDS and the
// ratio to today's forward windows of the same tseg.  The grid's step is
// the mean step, so it has about as many anchors as the series has points.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/records.h"
#include "input/series_reader.h"
#include "stats/window_shapes.h"
#include "stats/window_stats.h"
#include "synthetic_series.h"

namespace {

using namespace kelvaron;
using bench::kMeanStep;
using bench::synthetic_series;

double time_ms(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: shape_timer PAIRS ROUNDS\n");
    return 2;
  }
  const long pairs = std::strtol(argv[1], nullptr, 10);
  const long rounds = std::strtol(argv[2], nullptr, 10);
  if (pairs < 10 || pairs > 100000000 || rounds < 1 || rounds > 1000) {
    std::fprintf(stderr, "shape_timer: PAIRS from 10 to 10^8, ROUNDS from 1 to 1000\n");
    return 2;
  }
  SeriesStore series;
  scan_series(synthetic_series(static_cast<int>(pairs), 22), series);
  struct Shape {
    const char* name;
    WindowShape::Anchor anchor;
    bool grid, to_end;
    std::int32_t npmin;
  };
  const Shape shapes[] = {
      {"forward, ends all", WindowShape::Anchor::forward, false, true, 1},
      {"forward, npmin 5", WindowShape::Anchor::forward, false, false, 5},
      {"centred", WindowShape::Anchor::centred, false, false, 1},
      {"backward", WindowShape::Anchor::backward, false, false, 1},
      {"forward grid", WindowShape::Anchor::forward, true, false, 1},
      {"centred grid, ends all", WindowShape::Anchor::centred, true, true, 1},
      {"backward grid, npmin 5", WindowShape::Anchor::backward, true, false, 5},
  };
  // The rounds go through today's windows and every shape in turn, so that
  // a busy moment of a shared machine weighs on all of them alike.
  const std::size_t kinds = std::size(shapes) + 1;
  for (const double steps : {20.0, 2000.0}) {
    const auto tseg = static_cast<float>(steps * kMeanStep);
    WindowTable table;
    std::vector<double> best(kinds, 1e300);
    std::vector<std::int32_t> windows(kinds, 0);
    for (long r = 0; r < rounds; ++r) {
      best[0] = std::min(best[0], time_ms([&] { window_stats(tseg, series, table); }));
      windows[0] = table.nwin;
      for (std::size_t i = 1; i < kinds; ++i) {
        const Shape& s = shapes[i - 1];
        WindowShape shape;
        shape.anchor = s.anchor;
        shape.grid = s.grid;
        shape.tstep = static_cast<float>(kMeanStep);
        shape.to_end = s.to_end;
        shape.npmin = s.npmin;
        best[i] = std::min(best[i], time_ms([&] { window_stats(tseg, shape, series, table); }));
        windows[i] = table.nwin;
      }
    }
    std::printf("tseg %-6g today's forward        windows %9d  best_ms %9.3f\n", static_cast<double>(tseg), windows[0],
                best[0]);
    for (std::size_t i = 1; i < kinds; ++i) {
      std::printf("tseg %-6g %-22s windows %9d  best_ms %9.3f  ratio %.2f\n", static_cast<double>(tseg),
                  shapes[i - 1].name, windows[i], best[i], best[i] / best[0]);
    }
  }
  return 0;
}
