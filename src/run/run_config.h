// One run of the program over a configuration file, from reading it to the
// result file, with every refusal returned instead of ending the process:
// the program's driver (driver/run.cpp) and the Python module share it.
//
// The order: the configuration file is read and its group cfg parsed; a
// result that names the configuration or the series file is refused; the
// series file is read; the windows are computed; the result file is written
// (output/result_file.h), replacing an old one.  Input that was read, but
// probably not as meant, gives warnings on the way (common/warnings.h).
//
// The caller owns the process: run_config installs no signal handler,
// writes no descriptor it did not open except the one a result such as
// /dev/stdout names (refused before the series is read after
// refuse_descriptor_names, analysis/replace_file.h), and leaves the
// floating-point environment as it finds it (the results need the default
// one, which the caller sets).  A numerical stop of the library goes to the error handler
// inside the writing of the result; a handler that throws leaves the rows
// before the failing window as the result.  One run at a time per process:
// the result's stream and buffers are static.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/progress_report.h"
#include "common/records.h"
#include "common/run_stop.h"
#include "common/series_notes.h"
#include "common/warnings.h"

namespace kelvaron {

// What a run tells its caller on the way.
class RunListener {
 public:
  virtual ~RunListener() = default;
  // Warnings, as soon as they are known: the configuration's (also before
  // the stop of an error in it), the series reader's, the window scan's.
  virtual void warn(const Warnings& warnings);
  // The result file is about to be written, for the series `fnin` of
  // `points` points: the progress report for the writing, or none.
  virtual ProgressReport writing(const std::string& fnin, std::int32_t points);
  // The writing has ended, well or not (before its stop is returned).
  virtual void written();
};

// The run over the configuration file `path` (as given: any length, blanks
// included); nothing when the result file was written whole.
std::optional<RunStop> run_config(const std::string& path, RunListener& listener);

// The refusal of a series whose times the shape's windows cannot take
// (stats/window_shapes.h, check_window_shape), named `fnin` and placed at
// the line the notes give (none for a series held in memory); nothing when
// they can.
std::optional<RunStop> shape_refusal(const std::string& fnin, const WindowShape& shape, const SeriesStore& series,
                                     const SeriesNotes& notes);

}  // namespace kelvaron
