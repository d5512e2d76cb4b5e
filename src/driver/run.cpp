#include "driver/run.h"

#include <unistd.h>

#include <cfenv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "analysis/printable.h"
#include "analysis/records.h"
#include "analysis/result_file.h"
#include "analysis/series_reader.h"
#include "analysis/window_stats.h"
#include "driver/config.h"
#include "driver/progress.h"
#include "driver/series_file.h"
#include "driver/stop.h"
#include "driver/text_file.h"
#include "driver/usage.h"

namespace kelvaron {

namespace {

// True when `a` and `b` are the same existing file, however each is
// spelled (another path, a symbolic or a hard link).
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

// The run's records: one of each, for the whole run.
Cfg cfg;
SeriesStore series;
WindowTable table;

}  // namespace

int run(int argc, const char* const* argv) {
  const ProgressClock::time_point start = ProgressClock::now();
  // A lone --help or --version is answered before anything is read, while
  // SIGPIPE still ends the process quietly (`kelvaron --help | head -n 1`).
  if (argc == 2) {
    if (const auto info = info_text(argv[1])) return print_info(*info);
  }

  // All floating-point exceptions masked (division by zero and invalid
  // operations give Inf and NaN); the default environment, stated.
  std::fesetenv(FE_DFL_ENV);
  // A result written into a pipe whose reader has gone must fail like any
  // other write (reported, exit status 1), not end the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);

  // The one argument is the path, whole, blanks and all; an empty argument
  // names no file.
  if (argc != 2 || argv[1][0] == '\0') message_stop(" Error - pass config file via the command line!");
  const std::string path(argv[1]);

  std::string text;
  int error = 0;
  switch (read_text_file(path, text, &error)) {
    case FileRead::ok: break;
    case FileRead::cannot_open:
      message_stop(" Error - Can't open config file!", file_reason_line(path, cannot_open_reason(error)));
    case FileRead::too_large:
      message_stop(" Error - " + printable(path) + " is larger than " + text_file_limit() + ", too large for a config file");
  }
  read_config(path, text, cfg);
  text = std::string();

  const std::string& fnin = cfg.fnin;
  const std::string& fnout = cfg.fnout;
  const std::string shown_fnout = printable(fnout);
  if (same_file(fnout, path)) {
    message_stop(" Error - The result file " + shown_fnout + " is the config file; it is not overwritten");
  }
  if (same_file(fnout, fnin)) {
    message_stop(" Error - The result file " + shown_fnout + " is the series file " + printable(fnin) +
                 "; it is not overwritten");
  }

  read_series(cfg.fnin, series);
  window_stats(cfg.tseg, series, table);
  ProgressLine progress(STDERR_FILENO, fnin, series.npts, start);
  const ResultStatus written = write_results(cfg, table, [&progress](std::int64_t done, std::int64_t total) {
    progress.update(done, total);
  });
  progress.clear();
  switch (written.how) {
    case ResultStatus::written: break;
    case ResultStatus::not_created:
      message_stop(" Error - Can't create " + shown_fnout, file_reason_line(fnout, std::strerror(written.error)));
    case ResultStatus::write_failed:
      stop_run(" Error - Can't write " + shown_fnout + ": " + std::strerror(written.error));
  }
  return 0;
}

}  // namespace kelvaron
