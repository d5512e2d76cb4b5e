// The series reader's warnings: what its notes say about a file read by
// the free-format rules but probably not as meant, one line each, in the
// order of their lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/series_notes.h"
#include "common/warnings.h"

namespace kelvaron {

// The warnings of the notes, for the file named `file` with npts pairs.
void series_warnings(std::string_view file, const SeriesNotes& notes, std::int32_t npts, Warnings& out);

}  // namespace kelvaron
