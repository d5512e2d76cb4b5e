#include "stats/window_shapes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

#include "base/fp_model.h"
#include "base/gradual_underflow.h"
#include "stats/window_ends.h"

namespace kelvaron {

namespace {

using Anchor = WindowShape::Anchor;

// The membership tests of the top comment, on points in rising time, for
// one shape (a template, so that the scans test without a switch).
template <Anchor kAnchor>
struct Membership {
  const float* t;
  double tseg, half;

  // Point i lies before the window of anchor a: true on a prefix of the
  // points, which grows as a rises.
  bool before(std::size_t i, double a) const {
    const double ti = wide(t[i]);
    if constexpr (kAnchor == Anchor::forward) return ti - a < 0.0;
    if constexpr (kAnchor == Anchor::centred) return ti - a < -half;
    return a - ti > tseg;
  }
  // Point i does not lie beyond the window's far end: true on a prefix
  // that grows as a rises.
  bool reached(std::size_t i, double a) const {
    const double ti = wide(t[i]);
    if constexpr (kAnchor == Anchor::forward) return ti - a <= tseg;
    if constexpr (kAnchor == Anchor::centred) return ti - a <= half;
    return a - ti >= 0.0;
  }
};

// The first j >= i (at most n) where `holds` fails, `holds` being true on a
// prefix: four points tested at once without a branch (a window end moves
// by a varying few points, which single tests mispredict, as in
// window_ends.cpp), then steps of 2, 4, 8, ... and halving, so a jump over
// s points costs O(log s) tests.
template <class Holds>
[[gnu::always_inline]] inline std::size_t advance(std::size_t i, std::size_t n, Holds holds) {
  if (i + 4 <= n) {
    const unsigned kept = static_cast<unsigned>(holds(i)) | static_cast<unsigned>(holds(i + 1)) << 1 |
                          static_cast<unsigned>(holds(i + 2)) << 2 | static_cast<unsigned>(holds(i + 3)) << 3;
    const int taken = std::countr_one(kept);
    if (taken < 4) return i + static_cast<std::size_t>(taken);
    i += 4;
  } else {
    for (; i < n; ++i) {
      if (!holds(i)) return i;
    }
    return n;
  }
  if (i >= n || !holds(i)) return i;
  std::size_t lo = i, hi = n, step = 1;  // holds(lo); hi == n or !holds(hi)
  while (lo + step < n) {
    if (!holds(lo + step)) {
      hi = lo + step;
      break;
    }
    lo += step;
    step *= 2;
  }
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (holds(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return hi;
}

// The grid's anchor i: tstart + i tstep in double, rounded once.
float grid_anchor(double t0, double step, std::int64_t i) { return single(t0 + static_cast<double>(i) * step); }

// Without ends = 'all' the scan ends at the first window holding point n-2
// or n-1.
bool ends_scan(std::size_t first, std::size_t np, std::size_t n) { return np > 0 && first + np + 1 >= n; }

// The windows of centred, backward and grid anchors, on rising times.
template <Anchor kAnchor>
void sorted_ends(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table) {
  const std::size_t n = static_cast<std::size_t>(series.npts);
  const float* t = series.t.data();
  const Membership<kAnchor> member{t, wide(tseg), wide(tseg) / 2.0};
  const double t0 = wide(shape.tstart_given ? shape.tstart : t[0]);
  const double step = wide(shape.tstep);
  const float last = t[n - 1];
  // As many anchors as points, or the grid's (check_window_shape has
  // bounded them); more only through rounding.
  std::size_t count = n;
  if (shape.grid) count = static_cast<std::size_t>(std::max(0.0, (wide(last) - t0) / step)) + 2;
  table.anchor.resize(count);
  table.first.resize(count);
  table.np.resize(count);
  std::size_t lo = 0, hi = 0, k = 0;
  for (;; ++k) {
    float a = 0.0f;
    if (shape.grid) {
      a = grid_anchor(t0, step, static_cast<std::int64_t>(k));
      if (!(a <= last) || k >= static_cast<std::size_t>(kMaxAnchors)) break;
    } else {
      if (k == n) break;
      a = t[k];
    }
    const double ad = wide(a);
    // Independent of each other, so that the two searches overlap: each
    // predicate is a prefix of its own, whatever the other end did.
    lo = advance(lo, n, [&](std::size_t i) { return member.before(i, ad); });
    hi = advance(hi, n, [&](std::size_t i) { return member.reached(i, ad); });
    const std::size_t np = hi > lo ? hi - lo : 0;
    if (!shape.to_end && ends_scan(lo, np, n)) break;
    if (k == table.np.size()) {
      table.anchor.resize(2 * k + 16);
      table.first.resize(2 * k + 16);
      table.np.resize(2 * k + 16);
    }
    table.anchor[k] = a;
    table.first[k] = static_cast<std::int32_t>(lo);
    table.np[k] = static_cast<std::int32_t>(np);
  }
  table.anchor.resize(k);
  table.first.resize(k);
  table.np.resize(k);
}

// The anchors, first points and sizes of the windows, into table.anchor,
// table.first and table.np.
void shaped_ends(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table) {
  const std::size_t n = series.npts < 0 ? 0 : static_cast<std::size_t>(series.npts);
  const float* t = series.t.data();
  table.anchor.clear();
  table.first.clear();
  table.np.clear();
  if (shape.anchor == Anchor::forward && !shape.grid) {
    // Today's windows, at every point.
    const std::size_t nwin = window_detail::window_ends(tseg, series, table, shape.to_end);
    table.np.resize(nwin);
    table.anchor.assign(t, t + nwin);
    table.first.resize(nwin);
    for (std::size_t k = 0; k < nwin; ++k) table.first[k] = static_cast<std::int32_t>(k);
    return;
  }
  if (n == 0) return;
  switch (shape.anchor) {
    case Anchor::forward: return sorted_ends<Anchor::forward>(tseg, shape, series, table);
    case Anchor::centred: return sorted_ends<Anchor::centred>(tseg, shape, series, table);
    case Anchor::backward: return sorted_ends<Anchor::backward>(tseg, shape, series, table);
  }
}

// The statistics of windows 0 .. nwin-1 of table.first/np; those of fewer
// than npmin points (or none) are the default NaN.  `reference`: summed
// point by point.
void shaped_stats(const SeriesStore& series, const WindowShape& shape, WindowTable& table, WindowPaths& counts,
                  bool reference) {
  const std::size_t nwin = table.np.size();
  const std::int32_t least = std::max<std::int32_t>(1, shape.npmin);
  const auto sum = [&](WindowTable& w, std::size_t count) {
    if (reference) {
      window_detail::index_order_stats(series, w, count);
    } else {
      window_detail::constant_time_stats(series, w, count, counts);
    }
  };
  table.tmean.resize(nwin);
  table.xmean.resize(nwin);
  table.var.resize(nwin);
  const bool all = std::all_of(table.np.begin(), table.np.end(), [&](std::int32_t m) { return m >= least; });
  const bool forward = shape.anchor == Anchor::forward && !shape.grid;
  if (all) {
    // Forward windows at every point start there: today's layout, whose
    // index-order windows go side by side.
    std::vector<std::int32_t> first;
    if (forward) first.swap(table.first);
    sum(table, nwin);
    if (forward) first.swap(table.first);
    return;
  }
  WindowTable work;
  for (std::size_t k = 0; k < nwin; ++k) {
    if (table.np[k] < least) continue;
    work.first.push_back(table.first[k]);
    work.np.push_back(table.np[k]);
  }
  const std::size_t count = work.np.size();
  work.tmean.resize(count);
  work.xmean.resize(count);
  work.var.resize(count);
  sum(work, count);
  const float nan = single(default_nan());
  for (std::size_t k = 0, w = 0; k < nwin; ++k) {
    if (table.np[k] < least) {
      table.tmean[k] = table.xmean[k] = table.var[k] = nan;
      continue;
    }
    table.tmean[k] = work.tmean[w];
    table.xmean[k] = work.xmean[w];
    table.var[k] = work.var[w];
    ++w;
  }
}

void shaped_windows(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table,
                    WindowPaths* paths, bool reference) {
  const GradualUnderflow gradual;  // whatever the caller's process set
  WindowPaths counts;
  table = WindowTable();
  if (check_window_shape(shape, series).kind == ShapeVerdict::ok) {
    shaped_ends(tseg, shape, series, table);
    shaped_stats(series, shape, table, counts, reference);
  }
  table.first = std::vector<std::int32_t>();
  table.nwin = static_cast<std::int32_t>(table.np.size());
  if (paths != nullptr) *paths = counts;
}

}  // namespace

ShapeVerdict check_window_shape(const WindowShape& shape, const SeriesStore& series) {
  const std::size_t n = series.npts < 0 ? 0 : static_cast<std::size_t>(series.npts);
  const float* t = series.t.data();
  if (shape.needs_order()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (std::isnan(t[i]) || (i > 0 && t[i] < t[i - 1]))
        return {ShapeVerdict::unordered, static_cast<std::int64_t>(i)};
    }
  }
  if (shape.grid && n > 0) {
    // Anchors that round above the last time end the grid: every anchor
    // lies below the next single after it, so there are at most (next -
    // tstart) / tstep + 1, refused where that may pass the table's count
    // (an infinite or NaN count too).
    const double t0 = wide(shape.tstart_given ? shape.tstart : t[0]);
    const double step = wide(shape.tstep);
    const double next = wide(std::nextafter(t[n - 1], std::numeric_limits<float>::infinity()));
    const double count = (next - t0) / step;
    if (!(step > 0.0) || !(count < static_cast<double>(kMaxAnchors) - 2.0)) return {ShapeVerdict::too_many_anchors};
  }
  return {};
}

void window_stats(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table,
                  WindowPaths* paths) {
  shaped_windows(tseg, shape, series, table, paths, false);
}

void window_stats_index_order(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table) {
  shaped_windows(tseg, shape, series, table, nullptr, true);
}

}  // namespace kelvaron
