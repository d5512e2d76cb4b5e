// The series file of a run: read from the operating system in pieces,
// scanned by the series reader (input/series_reader.h), its refusals
// returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/progress_report.h"
#include "common/records.h"
#include "common/run_stop.h"
#include "input/series_reader.h"
#include "input/table_reader.h"

namespace kelvaron {

// The most a series file may hold.  Each pair takes at least two bytes of
// text and eight in memory, so the limit keeps a wrong name (a disk image)
// from taking the machine's memory while any real record fits.
constexpr std::uint64_t kMaxSeriesFileBytes = std::uint64_t{16} << 30;

// Reads the series file `name` into `store`, with what the reader noted.
// The refusals, as error stops naming the file: it cannot be opened or read
// (" Error - Can't open " and the name, the system's reason as detail), it
// is larger than kMaxSeriesFileBytes, it holds more than kMaxPairs pairs, it
// ends inside its comment header.
std::optional<RunStop> read_series_file(const std::string& name, SeriesStore& store, SeriesNotes& notes);
// The same with `decimal` the decimal mark (',' for decimal commas);
// `progress`, when given, hears the bytes read so far of the file's size
// after each piece.
std::optional<RunStop> read_series_file(const std::string& name, SeriesStore& store, SeriesNotes& notes, char decimal,
                                        const ProgressReport& progress = nullptr);

// Reads the series file `name` as the table `options` describe
// (input/table_reader.h).  The file's refusals as read_series_file's; what
// stopped the table's read in `problem`, for the caller to report (a
// choice of columns is the configuration's fault, the rest the file's).
std::optional<RunStop> read_table_file(const std::string& name, const TableOptions& options, SeriesStore& store,
                                       TableNotes& notes, std::optional<TableProblem>& problem,
                                       bool standard_input = false, const ProgressReport& progress = nullptr);
std::optional<RunStop> read_series_file(const std::string& name, SeriesStore& store);

// The same for the series on standard input, named "-" in messages and
// warnings; read to its end whatever it is (a pipe, a terminal, a file).
// A table on standard input: read_table_file with `standard_input`.
std::optional<RunStop> read_series_standard_input(SeriesStore& store, SeriesNotes& notes, char decimal = '.');

}  // namespace kelvaron
