// The series file of a run: read from the operating system, scanned by the
// series reader (analysis/series_reader.h), its refusals reported.
#pragma once

#include <string>

#include "analysis/records.h"

namespace kelvaron {

// Reads the series file named by fnin into `store`.  When the file cannot be
// opened or read, writes " Error - Can't open " and the name, then makes the error stop; a file
// larger than kMaxTextFileBytes, one that ends inside its comment header and
// one of more than nmax pairs stop the run the same way with their own line.
void read_series(const std::string& fnin, SeriesStore& store);

}  // namespace kelvaron
