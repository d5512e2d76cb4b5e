// The program's own stops: every refusal of the driver (arguments,
// configuration, series, result file) ends the run through stop_run, the one
// place to break on for them.  The numerical library's failures take their
// own path, its error handler (base/assertions.h), whose default writes
// the same way.
#pragma once

#include <string_view>

#include "common/run_stop.h"
#include "base/assertions.h"

namespace kelvaron {

// Ends the process: erases the progress line if one is shown
// (driver/progress.h), removes the temporary file of a result being written
// (output/replace_file.h: the old result stays as it was), flushes standard
// output, writes `text` and a line end to standard error, and exits with
// status 1.
[[noreturn]] void stop_run(std::string_view text);

// The error stop of the driver and the series file: two empty lines and
// `line` on standard output, then stop_run with a stop text of one blank.
[[noreturn]] void message_stop(std::string_view line);

// The same with `detail` as one more line on standard error before the
// blank: the system's reason, "kelvaron: FILE: REASON".
[[noreturn]] void message_stop(std::string_view line, std::string_view detail);

// The end of a run that run_config refused (run/run_config.h): an
// error stop through message_stop, a plain one through stop_run.
[[noreturn]] void end_run(const RunStop& stop);

// The program's error handler for the numerical library: the progress line
// is erased, a result being written is completed with the rows so far and replaces the old one, then
// the library's default handler ends the run.
void stop_at_numerical_failure(const FatalError& error);

}  // namespace kelvaron
