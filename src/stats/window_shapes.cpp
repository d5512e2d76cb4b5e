#include "stats/window_shapes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "base/fp_model.h"
#include "base/gradual_underflow.h"
#include "stats/window_ends.h"

namespace kelvaron {

namespace {

using Anchor = WindowShape::Anchor;

// Two floats, and two doubles formed from them exactly (one register each).
typedef float Float2 __attribute__((vector_size(8)));
typedef double Double2 __attribute__((vector_size(16)));
typedef std::int64_t Mask2 __attribute__((vector_size(16)));

// The membership tests of the top comment, on points in rising time, for
// one shape (a template, so that the scans test without a switch).  The
// tests of points i .. i+3 are bits 0 .. 3 of a mask: the same differences
// and compares in double, four side by side.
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
  unsigned before4(std::size_t i, double a) const {
    return four(i, [&](Double2 ti) {
      if constexpr (kAnchor == Anchor::forward) return ti - a < 0.0;
      if constexpr (kAnchor == Anchor::centred) return ti - a < -half;
      return a - ti > tseg;
    });
  }
  // Point i does not lie beyond the window's far end: true on a prefix
  // that grows as a rises.
  bool reached(std::size_t i, double a) const {
    const double ti = wide(t[i]);
    if constexpr (kAnchor == Anchor::forward) return ti - a <= tseg;
    if constexpr (kAnchor == Anchor::centred) return ti - a <= half;
    return a - ti >= 0.0;
  }
  unsigned reached4(std::size_t i, double a) const {
    return four(i, [&](Double2 ti) {
      if constexpr (kAnchor == Anchor::forward) return ti - a <= tseg;
      if constexpr (kAnchor == Anchor::centred) return ti - a <= half;
      return a - ti >= 0.0;
    });
  }

 private:
  template <class Test>
  [[gnu::always_inline]] unsigned four(std::size_t i, Test test) const {
    Float2 lo, hi;
    std::memcpy(&lo, t + i, sizeof lo);
    std::memcpy(&hi, t + i + 2, sizeof hi);
    const Mask2 a = test(__builtin_convertvector(lo, Double2));
    const Mask2 b = test(__builtin_convertvector(hi, Double2));
    return static_cast<unsigned>((a[0] & 1) | (a[1] & 2) | (b[0] & 4) | (b[1] & 8));
  }
};

// The first j >= i (at most n) where `holds` fails, `holds` being true on a
// prefix and `holds4` its tests of four points as a mask: four points at
// once without a branch (a window end moves by a varying few points, which
// single tests mispredict, as in window_ends.cpp), then steps of 2, 4, 8,
// ... and halving, so a jump over s points costs O(log s) tests.
template <class Holds, class Holds4>
[[gnu::always_inline]] inline std::size_t advance(std::size_t i, std::size_t n, Holds holds, Holds4 holds4) {
  if (i + 4 <= n) {
    const int taken = std::countr_one(holds4(i));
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

// The first i < n where `holds` fails (n: none), `holds` being true on a
// prefix.
template <class Holds>
std::size_t bisect(std::size_t n, Holds holds) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (holds(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Stretches of anchors searched side by side (sorted_ends); shorter scans
// take one.
constexpr std::size_t kStretches = 4;
constexpr std::size_t kStretchMin = 64;

// The grid's anchor i: tstart + i tstep in double, rounded once.
float grid_anchor(double t0, double step, std::int64_t i) { return single(t0 + static_cast<double>(i) * step); }

// The anchors of a shape: the points' times, or the grid's, which do not
// fall with i (both roundings are monotone), so that `a_i <= the last time`
// holds on a prefix of them.
struct Anchors {
  const float* t;
  bool grid;
  double t0, step;

  float operator()(std::size_t i) const { return grid ? grid_anchor(t0, step, static_cast<std::int64_t>(i)) : t[i]; }
};

// How many anchors the scan may visit: n, or the grid's up to the last time
// (check_window_shape has bounded them), found from the estimate by the few
// steps its rounding may be off.
std::size_t anchor_count(const Anchors& at, std::size_t n, float last) {
  if (!at.grid) return n;
  const auto max = static_cast<std::size_t>(kMaxAnchors);
  std::size_t count = std::min(max, static_cast<std::size_t>(std::max(0.0, (wide(last) - at.t0) / at.step)));
  while (count > 0 && !(at(count - 1) <= last)) --count;
  while (count < max && at(count) <= last) ++count;
  return count;
}

// The windows of centred, backward and grid anchors, on rising times.
//
// Each anchor's two ends come from two searches that each wait on the one
// of the anchor before, so one stretch of anchors runs at the speed of its
// loads and compares; long scans take kStretches stretches side by side
// instead, each starting by a binary search for its first anchor's ends.
// The predicates hold on prefixes, so every start gives the same ends.
// Without ends = 'all' a stretch stops at its first window holding point
// n-2 or n-1; the scan ends at the first stretch's that did.
template <Anchor kAnchor>
void sorted_ends(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table) {
  const std::size_t n = static_cast<std::size_t>(series.npts);
  const float* t = series.t.data();
  const Membership<kAnchor> member{t, wide(tseg), wide(tseg) / 2.0};
  const Anchors at{t, shape.grid, wide(shape.tstart_given ? shape.tstart : t[0]), wide(shape.tstep)};
  const std::size_t count = anchor_count(at, n, t[n - 1]);
  table.anchor.resize(count);
  table.first.resize(count);
  table.np.resize(count);
  float* anchor = table.anchor.data();
  std::int32_t* first = table.first.data();
  std::int32_t* np = table.np.data();
  const bool to_end = shape.to_end;
  struct Stretch {
    std::size_t k, stop, lo, hi;
    bool ended;
  };
  // The window of anchor k; false once the stretch is done.
  const auto window = [&](Stretch& s) [[gnu::always_inline]] {
    if (s.k == s.stop) return false;
    const std::size_t k = s.k;
    const float a = at(k);
    const double ad = wide(a);
    s.lo = advance(
        s.lo, n, [&](std::size_t i) { return member.before(i, ad); },
        [&](std::size_t i) { return member.before4(i, ad); });
    s.hi = advance(
        s.hi, n, [&](std::size_t i) { return member.reached(i, ad); },
        [&](std::size_t i) { return member.reached4(i, ad); });
    const std::size_t m = s.hi > s.lo ? s.hi - s.lo : 0;
    if (!to_end && m > 0 && s.hi + 1 >= n) {
      s.ended = true;
      s.stop = k;
      return false;
    }
    anchor[k] = a;
    first[k] = static_cast<std::int32_t>(s.lo);
    np[k] = static_cast<std::int32_t>(m);
    s.k = k + 1;
    return true;
  };
  Stretch stretch[kStretches];
  const std::size_t parts = count < kStretchMin ? 1 : kStretches;
  for (std::size_t c = 0; c < kStretches; ++c) {
    const std::size_t from = c < parts ? count / parts * c : count;
    const std::size_t to = c + 1 < parts ? count / parts * (c + 1) : count;
    stretch[c] = {from, to, 0, 0, false};
    if (c > 0 && from < to) {
      const double ad = wide(at(from));
      stretch[c].lo = bisect(n, [&](std::size_t i) { return member.before(i, ad); });
      stretch[c].hi = bisect(n, [&](std::size_t i) { return member.reached(i, ad); });
    }
  }
  static_assert(kStretches == 4);
  // Locals, not an array, so that they stay in registers; every stretch
  // takes a window each round (| does not stop at the first).
  Stretch s0 = stretch[0], s1 = stretch[1], s2 = stretch[2], s3 = stretch[3];
  while (window(s0) | window(s1) | window(s2) | window(s3)) {
  }
  std::size_t nwin = count;
  for (const Stretch& s : {s0, s1, s2, s3}) {
    if (s.ended) {
      nwin = s.stop;
      break;
    }
  }
  table.anchor.resize(nwin);
  table.first.resize(nwin);
  table.np.resize(nwin);
}

}  // namespace

namespace window_detail {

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
// point by point.  Every window that holds a point is summed, those below
// npmin too (the few that are cost less than setting them apart); only
// empty ones, which the sums do not take, are set apart first.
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
  table.base = 0;
  table.tmean.resize(nwin);
  table.xmean.resize(nwin);
  table.var.resize(nwin);
  const bool empty = std::any_of(table.np.begin(), table.np.end(), [](std::int32_t m) { return m == 0; });
  if (!empty) {
    // Forward windows at every point start there: today's layout, whose
    // index-order windows go side by side.
    std::vector<std::int32_t> first;
    const bool forward = shape.anchor == Anchor::forward && !shape.grid;
    if (forward) first.swap(table.first);
    sum(table, nwin);
    if (forward) first.swap(table.first);
  } else {
    WindowTable work;
    const auto count =
        static_cast<std::size_t>(nwin - static_cast<std::size_t>(std::count(table.np.begin(), table.np.end(), 0)));
    work.first.reserve(count);
    work.np.reserve(count);
    for (std::size_t k = 0; k < nwin; ++k) {
      if (table.np[k] == 0) continue;
      work.first.push_back(table.first[k]);
      work.np.push_back(table.np[k]);
    }
    work.tmean.resize(count);
    work.xmean.resize(count);
    work.var.resize(count);
    sum(work, count);
    for (std::size_t k = 0, w = 0; k < nwin; ++k) {
      if (table.np[k] == 0) continue;
      table.tmean[k] = work.tmean[w];
      table.xmean[k] = work.xmean[w];
      table.var[k] = work.var[w];
      ++w;
    }
  }
  const float nan = single(default_nan());
  for (std::size_t k = 0; k < nwin; ++k) {
    if (table.np[k] < least) table.tmean[k] = table.xmean[k] = table.var[k] = nan;
  }
}

}  // namespace window_detail

namespace {

using window_detail::shaped_ends;
using window_detail::shaped_stats;

void shaped_windows(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table,
                    WindowPaths* paths, bool reference) {
  const GradualUnderflow gradual;  // whatever the caller's process set
  WindowPaths counts;
  // Emptied, not replaced: a table used again keeps its columns' memory,
  // as today's windows do (fresh pages cost as much as the ends).
  for (std::vector<float>* v : {&table.tmean, &table.xmean, &table.var, &table.anchor}) v->clear();
  table.np.clear();
  table.first.clear();
  if (check_window_shape(shape, series).kind == ShapeVerdict::ok) {
    shaped_ends(tseg, shape, series, table);
    shaped_stats(series, shape, table, counts, reference);
  }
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
