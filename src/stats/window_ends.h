// The window ends of the scan (window_stats.h states the rule): for each
// window, how many points it holds.
#pragma once

#include <cstddef>

#include "common/records.h"

namespace kelvaron::window_detail {

// Sizes table.np to the series' points and writes each window's point
// count into it; returns nwin, the windows the scan stores.
// to_end: a window at every point, those that reach the last point too.
std::size_t window_ends(float tseg, const SeriesStore& series, WindowTable& table, bool to_end = false);

}  // namespace kelvaron::window_detail
