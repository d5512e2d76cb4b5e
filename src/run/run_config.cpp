#include "run/run_config.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "common/header_number.h"
#include "common/printable.h"
#include "common/records.h"
#include "input/config_reader.h"
#include "input/series_file.h"
#include "input/series_warnings.h"
#include "input/text_file.h"
#include "input/window_keys.h"
#include "output/replace_file.h"
#include "output/result_file.h"
#include "stats/scan_diagnostics.h"
#include "stats/window_shapes.h"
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
  const WindowShape shape = window_shape(cfg);
  if (shape.today()) {
    window_stats(cfg.tseg, series, table);
  } else {
    if (std::optional<RunStop> refused = shape_refusal(fnin, shape, series, series_notes)) return refused;
    window_stats(cfg.tseg, shape, series, table);
  }
  warnings.clear();
  scan_warnings(fnin, cfg.tseg, series, series_notes, table, warnings);
  if (!warnings.empty()) listener.warn(warnings);
  const std::int32_t points = series.npts;
  series = SeriesStore();
  const ResultStatus written = write_results(cfg, table, listener.writing(fnin, points),
                                             [&listener](const Warning& w) { listener.warn({w}); });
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

// The first line where the times fall or are NaN, as the series' reader
// noted it.
std::optional<RunStop> shape_refusal(const std::string& fnin, const WindowShape& shape, const SeriesStore& series,
                                     const SeriesNotes& notes) {
  const ShapeVerdict verdict = check_window_shape(shape, series);
  const std::string name = printable(fnin);
  const char* kind = shape.anchor == WindowShape::Anchor::centred    ? "centred windows"
                     : shape.anchor == WindowShape::Anchor::backward ? "backward windows"
                                                                     : "grid anchors";
  if (verdict.kind == ShapeVerdict::too_many_anchors) {
    return RunStop{RunStop::Kind::config,
                   true,
                   " Error - tstep = " + format_header_number(shape.tstep) + " gives more than " +
                       std::to_string(kMaxAnchors) + " anchors over the times of " + name,
                   {},
                   fnin,
                   0};
  }
  if (verdict.kind != ShapeVerdict::unordered) return std::nullopt;
  const auto p = static_cast<std::size_t>(verdict.point);
  const bool nan = std::isnan(series.t[p]);
  const std::int64_t line = nan ? notes.first_nan_time_line : notes.first_fall_line;
  const std::string where = line > 0 ? name + ":" + std::to_string(line) + ": " : name + ": ";
  const std::string what = nan ? "the time of point " + std::to_string(p + 1) + " is NaN"
                               : "the times fall here (point " + std::to_string(p + 1) + ")";
  return RunStop{
      RunStop::Kind::series,
      true,
      where + what + ": " + kind + " need times that rise (ages from young to old, no NaN); sort the series first",
      {},
      fnin,
      0};
}

}  // namespace kelvaron
