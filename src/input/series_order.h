// order = 'sort': the pairs in rising time before the windows are formed,
// for ages listed old to young or out of order.
#pragma once

#include "common/records.h"
#include "common/series_notes.h"

namespace kelvaron {

// Sorts the pairs of `series` by time, stably (pairs of equal times keep
// their order; -0 and +0 are equal), NaN times last in their order.  The
// notes on the times' order follow: no time falls any more, and the first
// NaN time (still the first of the file) is at its new point.
void sort_by_time(SeriesStore& series, SeriesNotes& notes);

}  // namespace kelvaron
