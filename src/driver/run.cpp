#include "driver/run.h"

#include <cerrno>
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
#include "driver/usage.h"
#include "other/assertions.h"
#include "other/printable.h"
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
  // A path cut after its 40th character would name another file: refuse it.
  if (arg_length(1) > kMaxArgumentLength) {
    message_stop(" Error - The config file path is longer than 40 characters: " + printable(arg_word_whole(1)));
  }

  std::string text;
  int error = 0;
  switch (read_text_file(path, text, &error)) {
    case FileRead::ok: break;
    case FileRead::cannot_open:
      message_stop(" Error - Can't open config file!", file_reason_line(path, cannot_open_reason(error)));
    case FileRead::too_large:
      message_stop(" Error - " + printable(path) + " is larger than 64 MiB, too large for a config file");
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
  if (!write_results(cfg, table)) {
    const int cannot_create = errno;
    message_stop(" Error - Can't create " + shown_fnout, file_reason_line(fnout, std::strerror(cannot_create)));
  }
  return 0;
}

}  // namespace kelvaron
