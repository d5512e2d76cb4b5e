// The series file: comment lines starting with "#" in column 1 at the top,
// then pairs (time or age, value) read by free-format reads, one read per
// pair, each starting on a new line.
//
// Free format: values are separated by blanks, tabs, line ends, or one comma
// with optional blanks around it.  A line holding one number takes the
// second from the next line that holds one; whatever follows the second
// number on its line is ignored.  Numbers: optional sign, digits with an
// optional point, optional exponent with E or D; also NaN, Inf and Infinity
// in any case with an optional sign.  A repeat form r*v stands for r copies
// of v (r* for r null values); a null value (nothing between two commas)
// leaves its number 0.0; "/" ends the read, leaving the numbers not yet read
// 0.0.  A line ending in CR LF is read like one ending in LF.
//
// The data end quietly at the end of the file or at the first read that
// meets a token that is not a number (a "#" line after the data has started
// is such a token); the pair being read then is not counted.
#pragma once

#include <string>
#include <string_view>

#include "analysis/records.h"

namespace kelvaron {

enum class SeriesScan {
  ok,
  eof_in_header,   // the file ended inside the comment header (or is empty)
  too_many_pairs,  // more than nmax pairs
};

// Reads the series held in `text` (the file's whole content, a leading
// byte-order mark skipped) into `store` (t, x, npts).  On too_many_pairs the
// store holds the first nmax pairs.  The caller reads the file and reports
// the refusals (analysis/series_file.h).
SeriesScan scan_series(std::string_view text, SeriesStore& store);

}  // namespace kelvaron
