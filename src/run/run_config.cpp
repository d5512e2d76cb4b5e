#include "run/run_config.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "input/config_reader.h"
#include "common/printable.h"
#include "common/records.h"
#include "output/result_file.h"
#include "stats/scan_diagnostics.h"
#include "input/series_file.h"
#include "input/series_warnings.h"
#include "input/text_file.h"
#include "stats/window_extras.h"
#include "stats/window_stats.h"
#include "output/replace_file.h"

namespace kelvaron {

namespace {

// True when `a` and `b` are the same existing file, however each is
// spelled (another path, a symbolic or a hard link).  Only regular files
// and folders count, as std::filesystem::equivalent has it: a FIFO or a
// device may well be named twice (/dev/null for both).  By stat, not by
// std::filesystem, whose library part would more than double the size of
// the program with its C++ runtime linked in.
bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  const auto plain = [](const struct stat& s) { return S_ISREG(s.st_mode) || S_ISDIR(s.st_mode); };
  return plain(sa) && plain(sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

RunStop error_stop(RunStop::Kind kind, std::string line, std::string detail = {}, std::string file = {},
                   int error = 0) {
  return RunStop{kind, false, std::move(line), std::move(detail), std::move(file), error};
}

}  // namespace

void RunListener::warn(const Warnings&) {}
ProgressReport RunListener::writing(const std::string&, std::int32_t) { return nullptr; }
void RunListener::written() {}

std::optional<RunStop> run_config(const std::string& path, RunListener& listener) {
  Cfg cfg;
  {
    std::string text;
    int error = 0;
    switch (read_text_file(path, text, &error)) {
      case FileRead::ok: break;
      case FileRead::cannot_open:
        return error_stop(RunStop::Kind::file, " Error - Can't open config file!",
                          file_reason_line(path, cannot_open_reason(error)), path, error);
      case FileRead::too_large:
        return error_stop(RunStop::Kind::config, " Error - " + printable(path) + " is larger than " +
                                                     text_file_limit() + ", too large for a config file");
    }
    ConfigNotes notes;
    std::optional<ConfigError> e = parse_config(text, cfg, &notes);
    if (!e) e = check_file_names(cfg, notes.end_line);
    for (Warning& w : notes.warnings) w.file = path;
    // Before an error's stop too: they may say why it came.
    if (!notes.warnings.empty()) listener.warn(notes.warnings);
    if (e) return RunStop{RunStop::Kind::config, true, config_diagnostic(path, *e), {}, path, 0};
  }

  const std::string& fnin = cfg.fnin;
  const std::string& fnout = cfg.fnout;
  const std::string shown_fnout = printable(fnout);
  if (same_file(fnout, path)) {
    return error_stop(RunStop::Kind::config,
                      " Error - The result file " + shown_fnout + " is the config file; it is not overwritten");
  }
  if (same_file(fnout, fnin)) {
    return error_stop(RunStop::Kind::config, " Error - The result file " + shown_fnout + " is the series file " +
                                                 printable(fnin) + "; it is not overwritten");
  }

  if (descriptor_names_refused() && names_a_descriptor(fnout)) {
    return error_stop(RunStop::Kind::config, " Error - The result file " + shown_fnout +
                                                 " stands for a descriptor of the interpreter; run() writes the "
                                                 "result into a file only");
  }

  SeriesStore series;
  SeriesNotes series_notes;
  if (std::optional<RunStop> refused = read_series_file(fnin, series, series_notes)) return refused;
  Warnings warnings;
  series_warnings(fnin, series_notes, series.npts, warnings);
  if (!warnings.empty()) listener.warn(warnings);
  WindowTable table;
  window_stats(cfg.tseg, series, table);
  warnings.clear();
  scan_warnings(fnin, cfg.tseg, series, series_notes, table, warnings);
  if (!warnings.empty()) listener.warn(warnings);
  VarianceExcess excess;
  const ExtraColumns extra = window_extras(cfg, series, table, &excess);
  warnings.clear();
  variance_excess_warning(fnin, table, excess, warnings);
  if (!warnings.empty()) listener.warn(warnings);
  const std::int32_t points = series.npts;
  series = SeriesStore();
  const ResultStatus written = write_results(
      cfg, table, listener.writing(fnin, points), [&listener](const Warning& w) { listener.warn({w}); }, extra);
  listener.written();
  switch (written.how) {
    case ResultStatus::written: break;
    case ResultStatus::not_created:
      return error_stop(RunStop::Kind::file, " Error - Can't create " + shown_fnout,
                        file_reason_line(fnout, std::strerror(written.error)), fnout, written.error);
    case ResultStatus::write_failed:
      return RunStop{RunStop::Kind::file, true, " Error - Can't write " + shown_fnout + ": " + std::strerror(written.error),
                     {}, fnout, written.error};
  }
  return std::nullopt;
}

}  // namespace kelvaron
