#include "driver/run.h"

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "analysis/records.h"
#include "analysis/result_file.h"
#include "analysis/scan_diagnostics.h"
#include "analysis/series_reader.h"
#include "analysis/window_stats.h"
#include "driver/config.h"
#include "driver/mutil.h"
#include "other/assertions.h"
#include "other/text_file.h"

namespace kelvaron {

namespace {

// The configuration path: the 40-character argument in a 60-character
// field.
using ConfigPath = FixedText<60>;
constexpr std::size_t kMaxArgumentLength = 40;

// True when `a` and `b` are the same existing file, however each is
// spelled (another path, a symbolic or a hard link).
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

// The run's records: one of each, for the whole run.
Cfg cfg;
SeriesStore series;
SeriesNotes series_notes;
WindowTable table;

// Warnings go to standard error as they are known, one line each; the run
// goes on.
void print_warnings(Warnings& warnings) {
  std::fflush(stdout);
  for (const Warning& w : warnings) std::fprintf(stderr, "%s\n", warning_line(w).c_str());
  std::fflush(stderr);
  warnings.clear();
}

}  // namespace

int run() {
  // All floating-point exceptions masked (division by zero and invalid
  // operations give Inf and NaN); the default environment, stated.
  std::fesetenv(FE_DFL_ENV);
  // A result written into a pipe whose reader has gone must fail like any
  // other write (reported, exit status 1), not end the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);

  if (arg_count() != 1) message_stop(" Error - pass config file via the command line!");
  const ConfigPath config_path = ConfigPath::from(arg_word(1).text());
  const std::string path(config_path.trimmed());
  // A path cut after its 40th character would name another file: refuse it.
  if (arg_length(1) > kMaxArgumentLength) {
    message_stop(" Error - The config file path is longer than 40 characters: " + arg_word_whole(1));
  }

  std::string text;
  switch (read_text_file(path, text)) {
    case FileRead::ok: break;
    case FileRead::cannot_open: message_stop(" Error - Can't open config file!");
    case FileRead::too_large: message_stop(" Error - " + path + " is larger than 64 MiB, too large for a config file");
  }
  Warnings warnings;
  read_config(path, text, cfg, warnings);
  text = std::string();
  print_warnings(warnings);

  const std::string fnin(cfg.fnin.trimmed());
  const std::string fnout(cfg.fnout.trimmed());
  if (same_file(fnout, path)) {
    message_stop(" Error - The result file " + fnout + " is the config file; it is not overwritten");
  }
  if (same_file(fnout, fnin)) {
    message_stop(" Error - The result file " + fnout + " is the series file " + fnin + "; it is not overwritten");
  }

  read_series(cfg.fnin, series, series_notes);
  series_warnings(fnin, series_notes, series.npts, warnings);
  print_warnings(warnings);
  window_stats(cfg.tseg, series, table);
  scan_warnings(fnin, cfg.tseg, series, series_notes, table, warnings);
  print_warnings(warnings);
  if (!write_results(cfg, table)) message_stop(" Error - Can't create " + fnout);
  return 0;
}

}  // namespace kelvaron
