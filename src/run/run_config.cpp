#include "run/run_config.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/alpha_rule.h"
#include "common/printable.h"
#include "common/records.h"
#include "input/config_reader.h"
#include "input/series_file.h"
#include "input/series_warnings.h"
#include "input/text_file.h"
#include "output/replace_file.h"
#include "output/result_file.h"
#include "stats/scan_diagnostics.h"
#include "stats/window_stats.h"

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

// Asked to stop by the listener: the old result, if any, is as it was.
RunStop interrupted_stop() { return RunStop{RunStop::Kind::interrupted, true, " Interrupted", {}, {}, 0}; }

}  // namespace

void RunListener::warn(const Warnings&) {}
ProgressReport RunListener::writing(const std::string&, std::int32_t) { return nullptr; }
void RunListener::written() {}
bool RunListener::interrupted() { return false; }

void scan_windows(std::string_view file, float tseg, const SeriesStore& series, const SeriesNotes& notes,
                  WindowTable& table, RunListener& listener) {
  window_stats(tseg, series, table);
  Warnings warnings;
  scan_warnings(file, tseg, series, notes, table, warnings);
  if (!warnings.empty()) listener.warn(warnings);
}

std::optional<RunStop> run_series(const SeriesStore& series, float tseg, float alpha, bool limits,
                                  std::string_view limits_name, WindowTable& table, LimitColumns& columns,
                                  RunListener& listener) {
  if (limits) {
    if (!alpha_allowed(alpha))
      return RunStop{RunStop::Kind::config, true, alpha_refusal(alpha, limits_name), {}, {}, 0};
    // Written as a person would write the value given.
    char written[32];
    std::snprintf(written, sizeof written, "%.7g", static_cast<double>(alpha));
    if (std::string text = alpha_level_warning(alpha, written); !text.empty()) listener.warn({{"", 0, text}});
  }
  scan_windows("", tseg, series, SeriesNotes{}, table, listener);
  if (limits) columns = window_limits(table, alpha);
  return std::nullopt;
}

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
  if (listener.interrupted()) return interrupted_stop();
  WindowTable table;
  scan_windows(fnin, cfg.tseg, series, series_notes, table, listener);
  if (listener.interrupted()) return interrupted_stop();
  const std::int32_t points = series.npts;
  series = SeriesStore();
  const ResultStatus written = write_results(
      cfg, table, listener.writing(fnin, points), [&listener](const Warning& w) { listener.warn({w}); },
      [&listener] { return listener.interrupted(); });
  listener.written();
  switch (written.how) {
    case ResultStatus::written: break;
    case ResultStatus::interrupted: return interrupted_stop();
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
