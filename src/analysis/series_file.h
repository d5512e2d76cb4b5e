// The series file of a run: read from the operating system, scanned by the
// series reader (analysis/series_reader.h), its refusals returned.
#pragma once

#include <optional>
#include <string>

#include "analysis/records.h"
#include "analysis/run_stop.h"

namespace kelvaron {

// Reads the series file `name` into `store`.  The refusals, as error stops
// naming the file: it cannot be opened or read (" Error - Can't open " and
// the name, the system's reason as detail), it is larger than
// kMaxTextFileBytes, it ends inside its comment header, it holds more than
// nmax pairs.
std::optional<RunStop> read_series_file(const std::string& name, SeriesStore& store);

}  // namespace kelvaron
