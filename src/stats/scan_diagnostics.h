// Why a window scan gave no windows, or fewer than a user would expect:
// looked at after the scan, from the series, its reader's notes, tseg and
// the table.  It says; it changes nothing.
//
// Reported: a series of fewer than three points (no window can be formed);
// tseg NaN (no window can end), zero or negative (windows of one point);
// falling times (windows run forward in time); a tseg shorter than every
// step of the times (windows of one point); a NaN time whose window takes
// every later point and so ends the scan; and a tseg that reaches past the
// last point from the first window.
//
// The times' order is taken from the series itself, so that a series held
// in memory (a binding's arrays) gets the same diagnostics as one read from
// a file; the reader's notes add only the lines to blame.  `file` "" stands
// for such a series: the texts call it "the series" and blame no file.
#pragma once

#include <string_view>

#include "common/records.h"
#include "common/series_notes.h"
#include "common/warnings.h"

namespace kelvaron {

void scan_warnings(std::string_view file, float tseg, const SeriesStore& series, const SeriesNotes& notes,
                   const WindowTable& table, Warnings& out);

}  // namespace kelvaron
