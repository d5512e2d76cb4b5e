// The series file of a run: read from the operating system in pieces,
// scanned by the series reader (analysis/series_reader.h), its refusals
// reported.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/records.h"
#include "analysis/series_reader.h"

namespace kelvaron {

// The most a series file may hold.  Each pair takes at least two bytes of
// text and eight in memory, so the limit keeps a wrong name (a disk image)
// from taking the machine's memory while any real record fits.
constexpr std::uint64_t kMaxSeriesFileBytes = std::uint64_t{16} << 30;

// Reads the series file named by fnin into `store`, with what the reader
// noted.  When the file cannot be opened or read, writes " Error - Can't
// open " and the name, then makes the error stop; a file larger than
// kMaxSeriesFileBytes, and one that ends inside its comment header, stop the
// run the same way with their own line.
void read_series(const std::string& fnin, SeriesStore& store, SeriesNotes& notes);
void read_series(const std::string& fnin, SeriesStore& store);

}  // namespace kelvaron
