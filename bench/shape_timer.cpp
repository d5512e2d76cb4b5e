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

double best_ms(long rounds, const std::function<void()>& work) {
  double best = 1e300;
  for (long r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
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
  for (const double steps : {20.0, 2000.0}) {
    const auto tseg = static_cast<float>(steps * kMeanStep);
    WindowTable table;
    const double today = best_ms(rounds, [&] { window_stats(tseg, series, table); });
    std::printf("tseg %-6g today's forward        windows %9d  best_ms %9.3f\n", static_cast<double>(tseg), table.nwin,
                today);
    for (const Shape& s : shapes) {
      WindowShape shape;
      shape.anchor = s.anchor;
      shape.grid = s.grid;
      shape.tstep = static_cast<float>(kMeanStep);
      shape.to_end = s.to_end;
      shape.npmin = s.npmin;
      const double ms = best_ms(rounds, [&] { window_stats(tseg, shape, series, table); });
      std::printf("tseg %-6g %-22s windows %9d  best_ms %9.3f  ratio %.2f\n", static_cast<double>(tseg), s.name,
                  table.nwin, ms, ms / today);
    }
  }
  return 0;
}
