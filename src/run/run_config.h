// One run of the program over a configuration file, from reading it to the
// result file, with every refusal returned instead of ending the process:
// the program's driver (driver/run.cpp) and the Python module share it.
//
// The order: the configuration file is read and its group cfg parsed; a
// result that names the configuration or the series file is refused; the
// series file is read; the windows' ends are found; the result file is
// written (output/result_file.h), replacing an old one, the windows'
// statistics computed a batch at a time as its rows go out
// (stats/window_batches.h).  Input that was read, but probably not as
// meant, gives warnings on the way (common/warnings.h).
//
// The caller owns the process: run_config installs no signal handler,
// writes no descriptor it did not open except the one a result such as
// /dev/stdout names (refused before the series is read after
// refuse_descriptor_names, analysis/replace_file.h), and leaves the
// floating-point environment as it finds it (the results need the default
// one, which the caller sets).  A numerical stop of the library goes to the error handler
// inside the writing of the result; a handler that throws leaves the rows
// before the failing window as the result.  One result written at a time
// per process: the result's stream and buffers are static (the driver's
// batch of series runs the rest of its runs side by side and writes their
// results one after the other).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/extra_stats.h"
#include "common/progress_report.h"
#include "common/records.h"
#include "common/run_stop.h"
#include "common/series_notes.h"
#include "common/warnings.h"
#include "input/config_keys.h"
#include "input/config_reader.h"
#include "input/table_reader.h"
#include "output/result_file.h"
#include "stats/variance_limits.h"

namespace kelvaron {

// What a run tells its caller on the way.
class RunListener {
 public:
  virtual ~RunListener() = default;
  // Warnings, as soon as they are known: the configuration's (also before
  // the stop of an error in it), the series reader's, the window scan's.
  virtual void warn(const Warnings& warnings);
  // The series file `fnin` is about to be read (not standard input): the
  // progress report for the reading (bytes read of the file's size), or
  // none.  A failed read is followed by the run's stop, not by written().
  virtual ProgressReport reading(const std::string& fnin);
  // The result file is about to be written, for the series `fnin` of
  // `points` points: the progress report for the writing, or none.
  virtual ProgressReport writing(const std::string& fnin, std::int32_t points);
  // The writing has ended, well or not (before its stop is returned).
  virtual void written();
  // Asked between the steps of the run and after each block of the result
  // (never per row): true ends the run there, before the result replaces
  // the old file (the temporary is removed), with a stop of kind
  // `interrupted`.  A host whose user asked to stop (a binding's Ctrl-C)
  // says so here; the program's listener never does.
  virtual bool interrupted();
};

// The run over the configuration file `path` (as given: any length, blanks
// included); nothing when the result file was written whole.  The same as
// read_config, check_file_names and run_plan in turn.
std::optional<RunStop> run_config(const std::string& path, RunListener& listener);

// Reads the configuration file `path` into `cfg`, with `overrides` (one per
// key of the table, nullopt where none; line 0) in place of the group's
// values before the keys' checks; its warnings go to the listener.  The
// file names are not checked: the caller may still set them.  `end_line`,
// when given, receives the line of the group's end.  An error of a value
// from the overrides is written as options_diagnostic has it.
std::optional<RunStop> read_config(const std::string& path, std::span<const std::optional<GivenValue>> overrides,
                                   Cfg& cfg, RunListener& listener, int* end_line = nullptr);

// "kelvaron: options: MESSAGE": an error of a value the command line gave.
std::string options_diagnostic(const ConfigError& error);

// A run's values, settled: read from a configuration, given as options or
// both, fnin and fnout named.
struct RunPlan {
  Cfg cfg;
  // The configuration file the values came from, which the result may not
  // replace; empty when there is none.
  std::string config;
  // The series is standard input, read to its end (cfg.fnin then is "-",
  // the name the header and the messages give it).
  bool series_on_standard_input = false;
  // The line of the configuration's group end, where a refusal of a key not
  // given is reported.
  int end_line = 0;
};

// The run from the refusals of the result's name on: nothing when the
// result file was written whole.
std::optional<RunStop> run_plan(const RunPlan& plan, RunListener& listener);

// The step of a run between reading the series and writing the result: the
// windows of `series` for `tseg` into `table`, and the scan's diagnostics
// (stats/scan_diagnostics.h) told to `listener`.  `file` and `notes` are
// the series file and its reader's notes; "" and no notes for a series
// held in memory, which no file is blamed for.
void scan_windows(std::string_view file, float tseg, const SeriesStore& series, const SeriesNotes& notes,
                  WindowTable& table, RunListener& listener);

// A run over a series held in memory (a binding's arrays) instead of files:
// what a run with tseg, alpha and varconf = `limits` computes and says, the
// alpha's refusal and warning included, with no file to blame.  The refusal
// names the binding's switch of the limits, `limits_name`.  `columns` gets
// the limits when `limits` is on.
// `shape`: the windows' shape (today's windows by default).
// `added`, when given: its stats, quantiles, variance and npmin (checked
// beforehand) give `extra` its columns, as a run writes them after the
// existing ones; with variance = 'exact' the table's Var and the limits are
// those about the exact mean.  With or without it, as on every run of the
// program, the warning on the variance's excess over the exact one.
std::optional<RunStop> run_series(const SeriesStore& series, float tseg, float alpha, bool limits,
                                  std::string_view limits_name, const WindowShape& shape, WindowTable& table,
                                  LimitColumns& columns, RunListener& listener, const Cfg* added = nullptr,
                                  ExtraColumns* extra = nullptr);

// The refusal of a table the reader could not read (input/table_reader.h),
// named `fnin`, as a run gives it.  A refusal of the columns is about the
// key that chose them: at its line of the configuration file `config`
// (key_lines, Cfg::key_lines; else end_line), or with no configuration
// (`config` empty, a binding's arguments) the reason alone.
RunStop table_stop(const TableProblem& problem, const std::string& fnin, const std::string& config = {},
                   const std::vector<int>& key_lines = {}, int end_line = 0);

// A series file read as a run reads it, for a binding: the free format
// (decimal mark options.decimal) or a table as options.format says; the
// reader's warnings, then, sorted by time when `sort`, what single
// precision does to the series.  A refusal as table_stop words it (no
// configuration) or as the free reader does.  `labels`, when given, gets
// the columns a table's header row named.
std::optional<RunStop> read_series_with(const std::string& path, const TableOptions& options, bool sort,
                                        SeriesStore& store, Warnings& warnings, ResultLabels* labels = nullptr);

// The refusal of a series whose times the shape's windows cannot take
// (stats/window_shapes.h, check_window_shape), named `fnin` and placed at
// the line the notes give (none for a series held in memory); nothing when
// they can.
std::optional<RunStop> shape_refusal(const std::string& fnin, const WindowShape& shape, const SeriesStore& series,
                                     const SeriesNotes& notes);

}  // namespace kelvaron
