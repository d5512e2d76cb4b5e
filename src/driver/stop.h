// The program's own stops: every refusal of the driver (arguments,
// configuration, series, result file) ends the run through stop_run, the one
// place to break on for them.  The numerical library's failures take their
// own path, its error handler (other/assertions.h), whose default writes
// the same way.
#pragma once

#include <string_view>

namespace kelvaron {

// Ends the process: erases the progress line if one is shown
// (driver/progress.h), flushes standard output, writes `text` and a line end
// to standard error, and exits with status 1.  Open C streams are flushed and
// closed by the exit, so a result file keeps every complete line handed to
// it.
[[noreturn]] void stop_run(std::string_view text);

// The error stop of the driver and the series file: two empty lines and
// `line` on standard output, then stop_run with a stop text of one blank.
[[noreturn]] void message_stop(std::string_view line);

}  // namespace kelvaron
