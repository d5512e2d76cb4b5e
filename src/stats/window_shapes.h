// Windows of other shapes than today's: centred and backward windows, a
// grid of anchors, a least number of points, windows to the end of the
// record (common/records.h, WindowShape).
//
// Each window belongs to an anchor time a: the point's own time (anchors at
// every point) or a_i = single(tstart + i tstep), formed in double and
// rounded once, for i = 0, 1, ... while a_i <= the last time.  With d =
// t - a formed in double from the single operands, a point belongs to the
// window when
//   forward:   d >= 0 and d <= tseg   (at every point: today's rule, the
//              points from the anchor's own on, as window_stats.h says)
//   centred:   |d| <= tseg / 2
//   backward:  a - t <= tseg and a - t >= 0
// so equality at either end keeps the point.  On times that do not fall,
// fl(t - a) does not fall with t, so each window is a run of consecutive
// points, and both its ends do not fall as the anchors rise: the ends are
// found by pointers that only move forward, galloping where a grid anchor
// jumps many points (O(log jump) compares).  Centred, backward and grid
// windows therefore need times that neither fall nor are NaN
// (check_window_shape).
//
// Without ends = 'all' the scan ends at the first anchor whose window holds
// point n-2 or n-1 (0-based), today's rule for forward windows; with it
// every anchor has its window.  A window of fewer than npmin points (an
// empty grid window among them) keeps its count, its statistics are the
// default NaN; the others are summed by the same constant-time ways as
// today's windows (window_stats.cpp), on the ranges table.first[k] ..
// table.first[k] + np[k] - 1, so every bit is that of the index order.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "stats/window_stats.h"

namespace kelvaron {

// Whether a series can have the shape's windows.
struct ShapeVerdict {
  enum Kind { ok, unordered, too_many_anchors } kind = ok;
  std::int64_t point = -1;  // unordered: the first point that falls or is NaN
};

// The most anchors a grid may have (the table counts windows in 32 bits).
constexpr std::int64_t kMaxAnchors = 2147483647;

ShapeVerdict check_window_shape(const WindowShape& shape, const SeriesStore& series);

// The windows of the shape, their anchors in table.anchor and their first
// points in table.first (for the added statistics).  A series the check
// refuses gets no window.
void window_stats(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table,
                  WindowPaths* paths = nullptr);

namespace window_detail {

// The anchors, first points and sizes of the windows, into table.anchor,
// table.first and table.np (no statistics); a series the check accepts.
void shaped_ends(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table);
// Their statistics, the columns sized to the windows; `reference`: summed
// point by point.
void shaped_stats(const SeriesStore& series, const WindowShape& shape, WindowTable& table, WindowPaths& counts,
                  bool reference);

}  // namespace window_detail

// The same windows summed point by point: for tests.
void window_stats_index_order(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table);

}  // namespace kelvaron
