// The series reader's warnings: what its notes say about a file read by
// the free-format rules but probably not as meant, one line each, in the
// order of their lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/series_notes.h"
#include "common/warnings.h"
#include "input/table_reader.h"

namespace kelvaron {

// The warnings of the notes, for the file named `file` with npts pairs.
void series_warnings(std::string_view file, const SeriesNotes& notes, std::int32_t npts, Warnings& out);

// The table reader's warning: the pairs left out for a missing time or
// value, counted in one line at the first of them.
void table_warnings(std::string_view file, const TableNotes& notes, Warnings& out);

}  // namespace kelvaron
