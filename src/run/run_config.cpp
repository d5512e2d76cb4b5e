#include "run/run_config.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>
#include <vector>
#include <utility>

#include "input/config_reader.h"
#include "common/printable.h"
#include "common/records.h"
#include "output/result_file.h"
#include "stats/scan_diagnostics.h"
#include "input/series_file.h"
#include "input/series_order.h"
#include "input/series_warnings.h"
#include "input/table_reader.h"
#include "input/text_rules.h"
#include "input/text_file.h"
#include "stats/precision_checks.h"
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

// The table reader's options from the group (its checks have passed).
TableOptions table_options(const Cfg& cfg, const std::vector<int>& key_lines) {
  const auto given = [&](std::string_view name) {
    const ConfigKey* key = find_config_key(name);
    const auto i = static_cast<std::size_t>(key - config_keys().data());
    return i < key_lines.size() && key_lines[i] > 0;
  };
  TableOptions o;
  o.file = cfg.fnin;
  o.format = series_format(cfg.format).value_or(SeriesFormat::automatic);
  o.decimal = cfg.decimal == "," ? ',' : '.';
  o.tcol = cfg.tcol;
  o.xcol = cfg.xcol;
  o.tcol_given = given("tcol");
  o.xcol_given = given("xcol");
  o.missing = cfg.missing;
  o.keep_na = cfg.na.size() == 4 && (cfg.na[0] == 'k' || cfg.na[0] == 'K');
  return o;
}

// What stopped a table's read, as the program reports it: a choice of
// columns as an error of the configuration (at the key's line, or the
// group's end), a field as FILE:LINE:COLUMN, the rest as the free format's
// refusals of a file.
RunStop table_stop(const TableProblem& p, const std::string& path, const std::string& fnin,
                   const std::vector<int>& key_lines, int end_line) {
  const std::string shown = printable(fnin);
  switch (p.kind) {
    case TableProblem::Kind::columns: {
      int line = end_line;
      if (const ConfigKey* key = p.key.empty() ? nullptr : find_config_key(p.key)) {
        const auto i = static_cast<std::size_t>(key - config_keys().data());
        if (i < key_lines.size() && key_lines[i] > 0) line = key_lines[i];
      }
      return RunStop{RunStop::Kind::config, true, config_diagnostic(path, ConfigError{line, p.message}), {}, path, 0};
    }
    case TableProblem::Kind::field:
    case TableProblem::Kind::layout:
    case TableProblem::Kind::too_long: {
      // Appended piece by piece: g++ 12 takes "a" + std::string for an
      // overlapping copy (-Wrestrict).
      std::string line = shown;
      line.append(":").append(std::to_string(p.line));
      if (p.column > 0) line.append(":").append(std::to_string(p.column));
      line.append(": ").append(p.message);
      return RunStop{RunStop::Kind::series, true, std::move(line), {}, fnin, 0};
    }
    case TableProblem::Kind::too_many_pairs:
      return error_stop(RunStop::Kind::series,
                        " Error - " + shown + " holds more than " + std::to_string(kMaxPairs) +
                            " pairs, more than the program can count",
                        {}, fnin);
    case TableProblem::Kind::no_data: break;
  }
  return error_stop(RunStop::Kind::series, " Error - No data in " + shown + ": " + p.message, {}, fnin);
}

}  // namespace

void RunListener::warn(const Warnings&) {}
ProgressReport RunListener::writing(const std::string&, std::int32_t) { return nullptr; }
void RunListener::written() {}

std::optional<RunStop> run_config(const std::string& path, RunListener& listener) {
  Cfg cfg;
  std::vector<int> key_lines;
  int end_line = 0;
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
    key_lines = std::move(notes.key_lines);
    end_line = notes.end_line;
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

  SeriesStore series;
  SeriesNotes series_notes;
  Warnings warnings;
  ResultLabels labels;
  if (series_format(cfg.format).value_or(SeriesFormat::free) == SeriesFormat::free) {
    if (std::optional<RunStop> refused = read_series_file(fnin, series, series_notes, cfg.decimal == "," ? ',' : '.'))
      return refused;
    series_warnings(fnin, series_notes, series.npts, warnings);
  } else {
    TableNotes table_notes;
    std::optional<TableProblem> problem;
    if (std::optional<RunStop> refused =
            read_table_file(fnin, table_options(cfg, key_lines), series, table_notes, problem))
      return refused;
    if (problem) return table_stop(*problem, path, fnin, key_lines, end_line);
    table_warnings(fnin, table_notes, warnings);
    series_notes = std::move(table_notes.series);
    if (table_notes.header_row) {
      labels.time = table_notes.columns[static_cast<std::size_t>(table_notes.tcol)].label();
      labels.value = table_notes.columns[static_cast<std::size_t>(table_notes.xcol)].label();
    }
  }
  if (equals_nocase(cfg.order, "sort")) sort_by_time(series, series_notes);
  precision_warnings(fnin, series, series_notes, warnings);
  if (!warnings.empty()) listener.warn(warnings);
  std::size_t data_warnings = warnings.size();
  WindowTable table;
  window_stats(cfg.tseg, series, table);
  warnings.clear();
  scan_warnings(fnin, cfg.tseg, series, series_notes, table, warnings);
  if (!warnings.empty()) listener.warn(warnings);
  data_warnings += warnings.size();
  // Before the result is opened: the old one stays.
  if (cfg.strict != 0 && data_warnings > 0) {
    return RunStop{RunStop::Kind::series, true,
                   "kelvaron: strict = .true. makes the " +
                       (data_warnings == 1 ? std::string("warning") : std::to_string(data_warnings) + " warnings") +
                       " above about the data of " + printable(fnin) + " an error: no result is written, " +
                       shown_fnout + " is left as it was",
                   {}, fnin, 0};
  }
  const std::int32_t points = series.npts;
  series = SeriesStore();
  const ResultStatus written = write_results(cfg, table, listener.writing(fnin, points),
                                             [&listener](const Warning& w) { listener.warn({w}); }, labels);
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
