#include "run/run_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/alpha_rule.h"
#include "common/header_number.h"
#include "common/printable.h"
#include "common/records.h"
#include "common/thread_budget.h"
#include "input/config_reader.h"
#include "input/series_file.h"
#include "input/series_order.h"
#include "input/series_warnings.h"
#include "input/table_reader.h"
#include "input/text_file.h"
#include "input/text_rules.h"
#include "input/window_keys.h"
#include "output/replace_file.h"
#include "output/result_file.h"
#include "stats/precision_checks.h"
#include "stats/scan_diagnostics.h"
#include "stats/window_batches.h"
#include "stats/window_extras.h"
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
  // Paths past PATH_MAX too, which the result's stream reaches.
  if (stat_path(a, sa) != 0 || stat_path(b, sb) != 0) return false;
  const auto plain = [](const struct stat& s) { return S_ISREG(s.st_mode) || S_ISDIR(s.st_mode); };
  return plain(sa) && plain(sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The same for the name `a` and the open descriptor `fd`: a series read from
// standard input redirected from the very file the result would replace.
bool same_file_as_descriptor(const std::string& a, int fd) {
  struct stat sa {};
  struct stat sb {};
  if (a.empty() || ::stat(a.c_str(), &sa) != 0 || ::fstat(fd, &sb) != 0) return false;
  return S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

RunStop error_stop(RunStop::Kind kind, std::string line, std::string detail = {}, std::string file = {},
                   int error = 0) {
  return RunStop{kind, false, std::move(line), std::move(detail), std::move(file), error};
}

// The table reader's options from the group (its checks have passed).
TableOptions table_options(const Cfg& cfg) {
  const std::vector<int>& key_lines = cfg.key_lines;
  const auto given = [&](std::string_view name) {
    const ConfigKey* key = find_config_key(name);
    const auto i = static_cast<std::size_t>(key - config_keys().data());
    return i < key_lines.size() && key_lines[i] != 0;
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

// Asked to stop by the listener: the old result, if any, is as it was.
RunStop interrupted_stop() { return RunStop{RunStop::Kind::interrupted, true, " Interrupted", {}, {}, 0}; }

}  // namespace

void RunListener::warn(const Warnings&) {}
ProgressReport RunListener::reading(const std::string&) { return nullptr; }
ProgressReport RunListener::writing(const std::string&, std::int32_t) { return nullptr; }
void RunListener::written() {}
bool RunListener::interrupted() { return false; }

void scan_windows(std::string_view file, float tseg, const SeriesStore& series, const SeriesNotes& notes,
                  WindowTable& table, RunListener& listener) {
  window_stats(tseg, series, table, run_threads());
  Warnings warnings;
  scan_warnings(file, tseg, series, notes, table, warnings);
  if (!warnings.empty()) listener.warn(warnings);
}

std::optional<RunStop> run_series(const SeriesStore& series, float tseg, float alpha, bool limits,
                                  std::string_view limits_name, const WindowShape& shape, WindowTable& table,
                                  LimitColumns& columns, RunListener& listener, const Cfg* added, ExtraColumns* extra) {
  if (limits) {
    if (!alpha_allowed(alpha))
      return RunStop{RunStop::Kind::config, true, alpha_refusal(alpha, limits_name), {}, {}, 0};
    // Written as a person would write the value given.
    char written[32];
    std::snprintf(written, sizeof written, "%.7g", static_cast<double>(alpha));
    if (std::string text = alpha_level_warning(alpha, written); !text.empty()) listener.warn({{"", 0, text}});
  }
  if (shape.today()) {
    scan_windows("", tseg, series, SeriesNotes{}, table, listener);
  } else {
    // Named "the series", which reads well in the texts that name a file.
    if (std::optional<RunStop> refused = shape_refusal("the series", shape, series, SeriesNotes{})) return refused;
    window_stats(tseg, shape, series, table);
    Warnings warnings;
    scan_warnings("", tseg, series, SeriesNotes{}, table, warnings);
    if (!warnings.empty()) listener.warn(warnings);
  }
  {
    // The added columns; and, as on every run of the program, the check of
    // the variance's excess (with none added, over the windows npmin counts).
    Cfg plain;
    plain.npmin = static_cast<float>(shape.npmin);
    VarianceExcess excess;
    ExtraColumns got = window_extras(added != nullptr ? *added : plain, series, table, &excess);
    if (extra != nullptr) *extra = std::move(got);
    Warnings warnings;
    variance_excess_warning("", table, excess, warnings);
    if (!warnings.empty()) listener.warn(warnings);
  }
  if (limits) columns = window_limits(table, alpha, static_cast<double>(shape.npmin));
  return std::nullopt;
}

std::string options_diagnostic(const ConfigError& error) { return "kelvaron: options: " + error.message; }

std::optional<RunStop> read_config(const std::string& path, std::span<const std::optional<GivenValue>> overrides,
                                   Cfg& cfg, RunListener& listener, int* end_line) {
  std::string text;
  int error = 0;
  switch (read_text_file(path, text, &error)) {
    case FileRead::ok: break;
    case FileRead::cannot_open:
      return error_stop(RunStop::Kind::file, " Error - Can't open config file!",
                        open_reason_line(path, cannot_open_reason(error), error), path, error);
    case FileRead::too_large:
      return error_stop(RunStop::Kind::config, " Error - " + printable(path) + " is larger than " +
                                                   text_file_limit() + ", too large for a config file");
  }
  ConfigNotes notes;
  const std::optional<ConfigError> e = parse_config(text, cfg, &notes, overrides);
  // A value from the options (line 0) blames no line of the file.
  for (Warning& w : notes.warnings)
    if (w.line > 0) w.file = path;
  // Before an error's stop too: they may say why it came.
  if (!notes.warnings.empty()) listener.warn(notes.warnings);
  if (end_line != nullptr) *end_line = notes.end_line;
  if (e) {
    return RunStop{RunStop::Kind::config, true, e->line > 0 ? config_diagnostic(path, *e) : options_diagnostic(*e),
                   {}, path, 0};
  }
  return std::nullopt;
}

std::optional<RunStop> run_config(const std::string& path, RunListener& listener) {
  RunPlan plan;
  plan.config = path;
  int end_line = 0;
  if (std::optional<RunStop> stop = read_config(path, {}, plan.cfg, listener, &end_line)) return stop;
  plan.end_line = end_line;
  if (const std::optional<ConfigError> e = check_file_names(plan.cfg, end_line))
    return RunStop{RunStop::Kind::config, true, config_diagnostic(path, *e), {}, path, 0};
  return run_plan(plan, listener);
}

std::optional<RunStop> run_plan(const RunPlan& plan, RunListener& listener) {
  const Cfg& cfg = plan.cfg;
  const std::string& path = plan.config;
  const std::string& fnin = cfg.fnin;
  const std::string& fnout = cfg.fnout;
  const std::string shown_fnout = printable(fnout);
  if (same_file(fnout, path)) {
    return error_stop(RunStop::Kind::config,
                      " Error - The result file " + shown_fnout + " is the config file; it is not overwritten");
  }
  if (plan.series_on_standard_input ? same_file_as_descriptor(fnout, STDIN_FILENO) : same_file(fnout, fnin)) {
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
  Warnings warnings;
  ResultLabels labels;
  const char decimal = cfg.decimal == "," ? ',' : '.';
  const ProgressReport reading = plan.series_on_standard_input ? nullptr : listener.reading(fnin);
  if (series_format(cfg.format).value_or(SeriesFormat::free) == SeriesFormat::free) {
    if (std::optional<RunStop> refused = plan.series_on_standard_input
                                             ? read_series_standard_input(series, series_notes, decimal)
                                             : read_series_file(fnin, series, series_notes, decimal, reading))
      return refused;
    series_warnings(fnin, series_notes, series.npts, warnings);
  } else {
    TableNotes table_notes;
    std::optional<TableProblem> problem;
    if (std::optional<RunStop> refused = read_table_file(fnin, table_options(cfg), series, table_notes, problem,
                                                         plan.series_on_standard_input, reading))
      return refused;
    if (problem) return table_stop(*problem, fnin, path, cfg.key_lines, plan.end_line);
    table_warnings(fnin, table_notes, warnings);
    series_notes = std::move(table_notes.series);
    if (table_notes.header_row) {
      labels.time = table_notes.columns[static_cast<std::size_t>(table_notes.tcol)].label();
      labels.value = table_notes.columns[static_cast<std::size_t>(table_notes.xcol)].label();
    }
  }
  if (equals_nocase(cfg.order, "sort")) sort_by_time(series, series_notes);
  precision_warnings(fnin, series, series_notes, warnings);
  std::size_t data_warnings = warnings.size();
  if (!warnings.empty()) listener.warn(warnings);
  if (listener.interrupted()) return interrupted_stop();
  WindowTable table;
  const WindowShape shape = window_shape(cfg);
  if (!shape.today()) {
    if (std::optional<RunStop> refused = shape_refusal(fnin, shape, series, series_notes)) return refused;
  }
  // The rows are streamed, their windows' statistics computed a batch at a
  // time as they are written, unless a statistic added per window needs
  // them all (stats/window_extras.h).  The variance's excess is counted as
  // the batches come and told once the result is written: a first pass
  // over the windows to tell it before would cost a sixth of a run on one
  // thread.  With strict, whose refusal must come before the result is
  // opened, windows that fit the ring get that first pass over the
  // batches, side by side, and where a window may show the excess the
  // table is made whole, as it is for longer windows.
  std::optional<WindowBatches> batches;
  VarianceExcess late;  // the excess of long windows, counted on the way
  float late_time = 0.0f;
  std::mutex late_held;
  if (cfg.stats.empty() && !equals_nocase(cfg.variance, "exact")) {
    batches.emplace(cfg.tseg, shape, series, table);
    if (batches->streamed() && batches->windows() > 0) {
      const double scale = excess_scale(series);
      if (cfg.strict != 0 && batches->short_windows()) {
        const bool candidate = batches->any_batch(
            run_threads(),
            [scale](const WindowTable& batch, std::size_t size) { return excess_candidates(batch, size, scale); });
        if (candidate) batches.reset();
      } else if (cfg.strict != 0) {
        batches.reset();
      } else {
        // Batches may come on several threads and out of order (the
        // writer's): the count is a sum, the first window the least.
        batches->on_batch = [&cfg, &series, &table, &late, &late_time, &late_held, scale](
                                std::size_t base, std::size_t size, const float* tmean, const float* xmean,
                                const float* var) {
          const std::int32_t* np = table.np.data() + base;
          if (!excess_candidates(np, xmean, var, size, scale)) return;
          // The batch's windows in a table of their own, their first points
          // those of the series.
          WindowTable part;
          part.np.assign(np, np + size);
          part.first.resize(size);
          for (std::size_t i = 0; i < size; ++i)
            part.first[i] = table.first.empty() ? static_cast<std::int32_t>(base + i) : table.first[base + i];
          part.tmean.assign(tmean, tmean + size);
          part.xmean.assign(xmean, xmean + size);
          part.var.assign(var, var + size);
          part.nwin = static_cast<std::int32_t>(size);
          VarianceExcess excess;
          window_extras(cfg, series, part, &excess);
          if (excess.windows == 0) return;
          const std::int64_t first = static_cast<std::int64_t>(base) + excess.first;
          const std::lock_guard held(late_held);
          if (late.windows == 0 || first < late.first) {
            late.first = first;
            late_time = part.tmean[static_cast<std::size_t>(excess.first)];
          }
          late.windows += excess.windows;
        };
      }
    }
  }
  if (!batches) {
    if (shape.today()) {
      window_stats(cfg.tseg, series, table, run_threads());
    } else {
      window_stats(cfg.tseg, shape, series, table);
    }
  }
  if (listener.interrupted()) return interrupted_stop();
  warnings.clear();
  scan_warnings(fnin, cfg.tseg, series, series_notes, table, warnings);
  data_warnings += warnings.size();
  if (!warnings.empty()) listener.warn(warnings);
  ExtraColumns extra;
  if (!batches || !batches->streamed()) {
    VarianceExcess excess;
    extra = window_extras(cfg, series, table, &excess);
    warnings.clear();
    variance_excess_warning(fnin, table, excess, warnings);
    data_warnings += warnings.size();
    if (!warnings.empty()) listener.warn(warnings);
  }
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
  // The series is needed for the batches' statistics, else not.
  if (!batches) series = SeriesStore();
  WindowBatches whole(static_cast<std::size_t>(table.nwin));
  const ResultStatus written = write_results(
      cfg, batches ? *batches : whole, table, listener.writing(fnin, points),
      [&listener](const Warning& w) { listener.warn({w}); }, extra, labels,
      [&listener] { return listener.interrupted(); });
  listener.written();
  switch (written.how) {
    case ResultStatus::written:
      if (late.windows > 0) {
        warnings.clear();
        variance_excess_warning(fnin, late_time, late, warnings);
        listener.warn(warnings);
      }
      break;
    case ResultStatus::interrupted: return interrupted_stop();
    case ResultStatus::not_created:
      return error_stop(RunStop::Kind::file, " Error - Can't create " + shown_fnout,
                        open_reason_line(fnout, std::strerror(written.error), written.error), fnout, written.error);
    case ResultStatus::write_failed:
      return RunStop{RunStop::Kind::file, true, " Error - Can't write " + shown_fnout + ": " + std::strerror(written.error),
                     {}, fnout, written.error};
  }
  return std::nullopt;
}

// A choice of columns as an error of the configuration, a field as
// FILE:LINE:COLUMN, the rest as the free format's refusals of a file.
RunStop table_stop(const TableProblem& p, const std::string& fnin, const std::string& config,
                   const std::vector<int>& key_lines, int end_line) {
  const std::string shown = printable(fnin);
  switch (p.kind) {
    case TableProblem::Kind::columns: {
      if (config.empty()) return RunStop{RunStop::Kind::config, true, p.message, {}, fnin, 0};
      int line = end_line;
      if (const ConfigKey* key = p.key.empty() ? nullptr : find_config_key(p.key)) {
        const auto i = static_cast<std::size_t>(key - config_keys().data());
        if (i < key_lines.size() && key_lines[i] > 0) line = key_lines[i];
      }
      return RunStop{RunStop::Kind::config, true, config_diagnostic(config, ConfigError{line, p.message}), {}, config, 0};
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

std::optional<RunStop> read_series_with(const std::string& path, const TableOptions& options, bool sort,
                                        SeriesStore& store, Warnings& warnings, ResultLabels* labels) {
  SeriesNotes notes;
  if (options.format == SeriesFormat::free) {
    if (std::optional<RunStop> stop = read_series_file(path, store, notes, options.decimal)) return stop;
    series_warnings(path, notes, store.npts, warnings);
  } else {
    TableNotes table;
    std::optional<TableProblem> problem;
    if (std::optional<RunStop> stop = read_table_file(path, options, store, table, problem)) return stop;
    if (problem) return table_stop(*problem, path);
    table_warnings(path, table, warnings);
    notes = table.series;
    if (labels != nullptr && table.header_row) {
      labels->time = table.columns[static_cast<std::size_t>(table.tcol)].label();
      labels->value = table.columns[static_cast<std::size_t>(table.xcol)].label();
    }
  }
  if (sort) sort_by_time(store, notes);
  precision_warnings(path, store, notes, warnings);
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
