// Running window statistics.
//
// Window k starts at point k and holds the consecutive points after it up to
// the first point j whose time exceeds t(k) + tseg (d = t(j) - t(k) > tseg,
// formed in double; a NaN difference keeps the point).  The scan ends at the
// first window whose probe reaches the last point, which is not stored, so
// the last two points never belong to a window and nwin <= npts - 2: a
// series of fewer than three points has no window.
//
// Per window of m points: tmean and xmean are the sums in index order
// divided by m, var is the sum of squared deviations from the stored
// (rounded) xmean divided by m - 1; all in double, rounded to single when
// stored.  A one-point window has var = 0/0, the default NaN (-NaN).
//
// Most windows cost constant time, whatever their length, with the bits of
// the index-order sums (window_stats.cpp, window_exact.h); the rest are
// summed in index order.
// The series may hold any number of points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/records.h"

namespace kelvaron {

// How many windows took each way to their bits.  A window counts once, under
// the costliest way one of its three statistics took.
struct WindowPaths {
  std::int64_t exact = 0;        // exact fixed-point sums (all three exact)
  std::int64_t nan_pattern = 0;  // a NaN statistic known from the NaN count
  std::int64_t rounded = 0;      // a rounding test on the exact sums
  std::int64_t index_order = 0;  // summed point by point
};

void window_stats(float tseg, const SeriesStore& series, WindowTable& table, WindowPaths* paths = nullptr);

// The same table, its windows' statistics in stretches on up to `threads`
// threads side by side, each stretch with sums of its own: the same bits
// (each window's statistics are those of its points alone, whichever way
// decides them).  Fewer threads where the stretches would be short; the
// calling thread takes one.  A failed allocation in a worker is thrown
// here once every worker has ended.
void window_stats(float tseg, const SeriesStore& series, WindowTable& table, unsigned threads);

// The same table with every window summed point by point in index order:
// the reference of the constant-time ways, for tests and the benchmark.
void window_stats_index_order(float tseg, const SeriesStore& series, WindowTable& table);

namespace window_detail {

struct Plan;          // stats/window_sums.h
struct HeldVariance;  // stats/window_index_order.h

// The statistics of windows 0 .. nwin-1 whose sizes are in table.np (at
// least one point each) and, when table.first is not empty, whose first
// points are there, rising (window_shapes.cpp); the columns sized beforehand.
void constant_time_stats(const SeriesStore& series, WindowTable& table, std::size_t nwin, WindowPaths& counts);

// The same a stretch at a time: run(from, to) gives windows from .. to-1
// their statistics (from a multiple of kRun, 4096, and to as well but at
// the end, so that the stretches keep the runs of one pass), in order,
// the sums kept from one call to the next.
class Slider {
 public:
  virtual ~Slider() = default;
  virtual void run(const SeriesStore& series, WindowTable& table, std::size_t from, std::size_t to,
                   WindowPaths& paths) = 0;
  // The windows whose variance needs the index order's pass go to `sink`
  // from the next run on (window_index_order.h), their table.var left for
  // the caller to fill; nullptr: summed in run again.
  virtual void defer_variances(std::vector<HeldVariance>* sink) = 0;
};
// For windows 0 .. nwin-1 of table.np (and table.first); nwin > 0.
std::unique_ptr<Slider> make_slider(const SeriesStore& series, const WindowTable& table, std::size_t nwin);
// The same for nwin windows of at most m_max points, which a table may hold
// a stretch at a time (its own np and first, the points' indices whole).
std::unique_ptr<Slider> make_slider(const SeriesStore& series, std::size_t m_max, std::size_t nwin);
// The same in two steps, so that sliders of stretches side by side share
// one look at the series' bits: the plan of the sums for windows of at most
// m_max points, then a slider for nwin windows of a series of npts points.
Plan slider_plan(const SeriesStore& series, std::size_t m_max);
std::unique_ptr<Slider> make_slider(const Plan& plan, std::size_t nwin, std::size_t npts);
void index_order_stats(const SeriesStore& series, WindowTable& table, std::size_t nwin);

}  // namespace window_detail

}  // namespace kelvaron
