// Running window statistics.
//
// Window k starts at point k and holds the consecutive points after it up to
// the first point j whose time exceeds t(k) + tseg (d = t(j) - t(k) > tseg,
// formed in double; a NaN difference keeps the point).  The scan ends at the
// first window whose probe reaches the last point, which is not stored, so
// the last two points never belong to a window and nwin <= npts - 2.  A
// series of fewer than two points gives nwin = 0.
//
// Per window of m points: tmean and xmean are the sums in index order
// divided by m, var is the sum of squared deviations from the stored
// (rounded) xmean divided by m - 1; all in double, rounded to single when
// stored.  A one-point window has var = 0/0, the default NaN (-NaN).
#pragma once

#include "analysis/records.h"

namespace kelvaron {

void window_stats(float tseg, const SeriesStore& series, WindowTable& table);

}  // namespace kelvaron
