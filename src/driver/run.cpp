#include "driver/run.h"

#include <cfenv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "analysis/records.h"
#include "analysis/result_file.h"
#include "analysis/series_reader.h"
#include "analysis/window_stats.h"
#include "driver/config.h"
#include "driver/mutil.h"
#include "driver/series_file.h"
#include "driver/stop.h"
#include "driver/text_file.h"
#include "driver/usage.h"
#include "analysis/printable.h"

namespace kelvaron {

namespace {

// The configuration path: the argument (at most kArgumentLength
// characters) in a field as wide as the names the configuration holds.
using ConfigPath = FixedText<kMaxPathLength>;
static_assert(kArgumentLength <= kMaxPathLength);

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

int run() {
  // A lone --help or --version is answered before anything is read, while
  // SIGPIPE still ends the process quietly (`kelvaron --help | head -n 1`).
  if (arg_count() == 1) {
    if (const auto info = info_text(arg_word_whole(1))) return print_info(*info);
  }

  // All floating-point exceptions masked (division by zero and invalid
  // operations give Inf and NaN); the default environment, stated.
  std::fesetenv(FE_DFL_ENV);
  // A result written into a pipe whose reader has gone must fail like any
  // other write (reported, exit status 1), not end the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);

  if (arg_count() != 1) message_stop(" Error - pass config file via the command line!");
  const ConfigPath config_path = ConfigPath::from(arg_word(1).text());
  const std::string path(config_path.trimmed());
  // A path cut after its last character arg_word keeps would name another
  // file: refuse it.
  if (arg_length(1) > kArgumentLength) {
    message_stop(" Error - The config file path is longer than " + std::to_string(kArgumentLength) +
                 " characters: " + printable(arg_word_whole(1)));
  }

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

  const std::string fnin(cfg.fnin.trimmed());
  const std::string fnout(cfg.fnout.trimmed());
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
  const ResultStatus written = write_results(cfg, table);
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
