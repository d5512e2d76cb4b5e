/*
 * Loads a series file in two stages: the whole file is read into memory, then that text is parsed
 * into the store. A refusal at either stage is returned as a stop for the caller to act on, and
 * nullopt means the scan finished.
 */
#include "analysis/series_file.h"

#include <string>

#include "analysis/printable.h"
#include "analysis/series_reader.h"
#include "analysis/text_file.h"

namespace kelvaron {

std::optional<RunStop> read_series_file(const std::string& name, SeriesStore& store) {
  const std::string shown = printable(name);
  // The stop carries the name as given; only the message text uses its printable form.
  const auto refused = [&name](RunStop::Kind kind, std::string line, std::string detail = {}, int error = 0) {
    return RunStop{kind, false, std::move(line), std::move(detail), name, error};
  };
  std::string text;
  int error = 0;
  switch (read_text_file(name, text, &error)) {
    case FileRead::ok: break;
    case FileRead::cannot_open:
      return refused(RunStop::Kind::file, " Error - Can't open " + shown,
                     file_reason_line(name, cannot_open_reason(error)), error);
    case FileRead::too_large:
      return refused(RunStop::Kind::series,
                     " Error - " + shown + " is larger than " + text_file_limit() + ", too large for a series file");
  }
  switch (scan_series(text, store)) {
    // Data that end early at an unreadable token also arrive here, so the store may hold no pairs.
    case SeriesScan::ok:
      return std::nullopt;
    case SeriesScan::eof_in_header:
      return refused(RunStop::Kind::series, " Error - No data in " + shown + ": the file ends inside its comment header");
    case SeriesScan::too_many_pairs:
      return refused(RunStop::Kind::series, " Error - " + shown + " holds more than " + std::to_string(nmax) +
                                                " pairs, the most a series may have");
  }
  return std::nullopt;
}

}  // namespace kelvaron
