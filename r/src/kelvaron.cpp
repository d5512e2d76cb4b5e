// The R package's compiled part: the library's window statistics, limits,
// row form and readers, called from R/kelvaron.R, which gives them their
// documented interface.
//
// Nothing here ends the process or writes to the console: the library's
// fatal failures reach this file through a throwing error handler, installed
// for the span of each call, and every refusal, warning and stop is handed
// back to R as data (the list `outcome` builds), which R turns into its
// conditions.  A C++ exception that is not the library's reaches R as an
// error through Rcpp's translation, an interrupt as R's own.
#include <Rcpp.h>

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/assertions.h"
#include "common/alpha_rule.h"
#include "common/printable.h"
#include "common/records.h"
#include "common/warnings.h"
#include "input/config_keys.h"
#include "input/real_number.h"
#include "input/series_file.h"
#include "input/series_order.h"
#include "input/series_warnings.h"
#include "input/table_reader.h"
#include "input/window_keys.h"
#include "output/result_file.h"
#include "output/result_reader.h"
#include "run/run_config.h"
#include "stats/precision_checks.h"
#include "stats/scan_diagnostics.h"
#include "stats/variance_limits.h"
#include "stats/window_stats.h"

#if defined(__FAST_MATH__)
#error "kelvaron's results are defined by an explicit rounding model: build without -ffast-math"
#endif

namespace {

using namespace kelvaron;

struct LibraryStop {
  FatalError error;
};

[[noreturn]] void throwing_handler(const FatalError& error) { throw LibraryStop{error}; }

// For the span of one call into the library: the throwing error handler and
// the program's arithmetic environment (round to nearest, no flush to zero,
// exceptions masked); the caller's of both are restored after, however the
// call ends.  The handler is the process's, so another user of the library
// in this process keeps its own between calls.
class LibraryScope {
 public:
  LibraryScope() : handler_(set_error_handler(throwing_handler)) {
    std::fegetenv(&env_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~LibraryScope() {
    std::fesetenv(&env_);
    set_error_handler(handler_);
  }
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;

 private:
  ErrorHandler handler_;
  std::fenv_t env_;
};

// A failure as R/kelvaron.R raises it: `kind` names the condition class
// kelvaron_<kind>_error; `out` and `err` are what the program writes on its
// two streams for it.
struct Refusal {
  std::string kind;
  std::string message;
  std::string out;
  std::string err;
  std::string file;
  int error = 0;
};

std::string message_of(const std::string& line) { return line.starts_with(' ') ? line.substr(1) : line; }

Refusal refusal_of(const RunStop& stop) {
  const char* kind = stop.kind == RunStop::Kind::config   ? "config"
                     : stop.kind == RunStop::Kind::series ? "series"
                                                          : "file";
  std::string message = message_of(stop.line);
  if (!stop.detail.empty()) message += "\n" + stop.detail;
  return Refusal{kind, message, stop.standard_output(), stop.standard_error(), stop.file, stop.error};
}

Refusal refusal_of(const LibraryStop& stop) {
  return Refusal{"numerical", message_of(stop.error.line), stop.error.line + "\n", stop.error.stop_text + "\n", {}, 0};
}

// list(value, warnings, error): the warning lines in their order, the
// refusal or NULL.
Rcpp::List outcome(SEXP value, const Warnings& warnings, const std::optional<Refusal>& refusal) {
  Rcpp::CharacterVector lines(warnings.size());
  for (std::size_t i = 0; i < warnings.size(); ++i) lines[static_cast<R_xlen_t>(i)] = warning_line(warnings[i]);
  SEXP error = R_NilValue;
  Rcpp::List e;
  if (refusal) {
    e = Rcpp::List::create(Rcpp::_["kind"] = refusal->kind, Rcpp::_["message"] = refusal->message,
                           Rcpp::_["stdout"] = refusal->out, Rcpp::_["stderr"] = refusal->err,
                           Rcpp::_["file"] = refusal->file, Rcpp::_["errno"] = refusal->error);
    error = e;
  }
  return Rcpp::List::create(Rcpp::_["value"] = value, Rcpp::_["warnings"] = lines, Rcpp::_["error"] = error);
}

// The NaN the program reads for the text "NaN": R's NA_real_ becomes it
// (NA is a signalling NaN whose payload a conversion would not keep anyway).
float program_nan() {
  float v = 0.0f;
  parse_real("NaN", v);
  return v;
}

// Each element rounded once from double to single, as the program stores
// what it reads; any other NaN keeps its sign.
std::vector<float> rounded(const Rcpp::NumericVector& v) {
  const float nan = program_nan();
  std::vector<float> out(static_cast<std::size_t>(v.size()));
  for (R_xlen_t i = 0; i < v.size(); ++i) out[static_cast<std::size_t>(i)] = ISNA(v[i]) ? nan : static_cast<float>(v[i]);
  return out;
}

Rcpp::NumericVector widened(const std::vector<float>& v) {
  Rcpp::NumericVector out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[static_cast<R_xlen_t>(i)] = v[i];
  return out;
}

// A limit column: the fill value of a window without limits as NA.
Rcpp::NumericVector limit_column(const std::vector<float>& v) {
  Rcpp::NumericVector out = widened(v);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == kNoLimit) out[static_cast<R_xlen_t>(i)] = NA_REAL;
  }
  return out;
}

// Collects the warnings of run_series.
class Gathered : public RunListener {
 public:
  Warnings warnings;
  void warn(const Warnings& got) override { warnings.insert(warnings.end(), got.begin(), got.end()); }
};

// The window shape of the arguments, checked by the configuration keys' own
// checks: the refusal's text, or "".  `npmin_written` is npmin as R shows it.
std::string shape_of(const std::string& anchor, float tstep, float tstart, float npmin, const std::string& ends,
                     const std::string& npmin_written, WindowShape& shape) {
  std::string error;
  shape_from_arguments(anchor, tstep, tstart, npmin, ends, npmin_written, shape, error);
  return error;
}

// An added column: the fill value of MeanLo and MeanHi (a window of one
// point) as NA, as the limits' is.
bool fill_as_na(std::string_view name) { return name == "MeanLo" || name == "MeanHi"; }

}  // namespace

// running_stats(t, x, tseg, alpha, limits, anchor, tstep, tstart, npmin,
// ends, npmin_written, added, stats, quantiles, variance,
// quantiles_written): t and x numeric of one length (NA values already
// left out where na = "skip"), tstart NaN when not given, ends "" or
// "all"; `added` whether any of stats, quantiles and variance was given.
// value: list(Time, Mean, Var, Np, VarLo, VarHi, Anchor, <added>...), the
// limits NULL without limits, Anchor NULL for today's windows, then the
// added columns by the result file's names in its order.
extern "C" SEXP kv_running_stats(SEXP t_, SEXP x_, SEXP tseg_, SEXP alpha_, SEXP limits_, SEXP anchor_, SEXP tstep_,
                                 SEXP tstart_, SEXP npmin_, SEXP ends_, SEXP npmin_written_, SEXP added_, SEXP stats_,
                                 SEXP quantiles_, SEXP variance_, SEXP quantiles_written_) {
  BEGIN_RCPP
  const LibraryScope scope;
  const float tseg = static_cast<float>(Rcpp::as<double>(tseg_));
  const float alpha = static_cast<float>(Rcpp::as<double>(alpha_));
  const bool limits = Rcpp::as<bool>(limits_);
  const bool added = Rcpp::as<bool>(added_);
  WindowShape shape;
  if (const std::string refused =
          shape_of(Rcpp::as<std::string>(anchor_), static_cast<float>(Rcpp::as<double>(tstep_)),
                   static_cast<float>(Rcpp::as<double>(tstart_)), static_cast<float>(Rcpp::as<double>(npmin_)),
                   Rcpp::as<std::string>(ends_), Rcpp::as<std::string>(npmin_written_), shape);
      !refused.empty()) {
    return outcome(R_NilValue, {}, Refusal{"config", refused, "", refused + "\n"});
  }
  Cfg added_cfg;
  Warnings key_warnings;
  if (added) {
    const std::vector<float> quantiles = rounded(Rcpp::NumericVector(quantiles_));
    if (const std::string refused = added_from_arguments(
            Rcpp::as<std::vector<std::string>>(stats_), quantiles, Rcpp::as<std::string>(variance_), alpha, limits,
            static_cast<float>(Rcpp::as<double>(npmin_)), Rcpp::as<std::string>(quantiles_written_), added_cfg,
            key_warnings);
        !refused.empty()) {
      return outcome(R_NilValue, key_warnings, Refusal{"config", refused, "", refused + "\n"});
    }
  }
  SeriesStore series;
  series.t = rounded(Rcpp::NumericVector(t_));
  series.x = rounded(Rcpp::NumericVector(x_));
  series.npts = static_cast<std::int32_t>(series.t.size());  // R checked the length

  WindowTable table;
  LimitColumns columns;
  ExtraColumns extra;
  Gathered gathered;
  gathered.warnings = std::move(key_warnings);
  try {
    // The windows are one block of work; their limits come in blocks of
    // windows, R's interrupt looked at between them.  As the module's:
    // alpha refused naming `limits`, and warned of above 0.5.
    Rcpp::checkUserInterrupt();
    if (limits) {
      if (!alpha_allowed(alpha)) {
        const std::string text = alpha_refusal(alpha, "limits");
        return outcome(R_NilValue, {}, Refusal{"config", text, "", text + "\n"});
      }
      char written[32];
      std::snprintf(written, sizeof written, "%.7g", static_cast<double>(alpha));
      if (std::string text = alpha_level_warning(alpha, written); !text.empty()) gathered.warn({{"", 0, text}});
    }
    if (std::optional<RunStop> stop = run_series(series, tseg, alpha, false, "limits", shape, table, columns, gathered,
                                                 added ? &added_cfg : nullptr, &extra)) {
      return outcome(R_NilValue, gathered.warnings, refusal_of(*stop));
    }
    series = SeriesStore();
    Rcpp::checkUserInterrupt();
    if (limits) {
      const std::size_t n = static_cast<std::size_t>(table.nwin);
      columns.lower.resize(n);
      columns.upper.resize(n);
      window_limits(
          table, alpha,
          [&columns](std::size_t k, const VarianceLimits& v) {
            // A look costs about a microsecond, a block of windows far more.
            if (k % (1 << 14) == 0) Rcpp::checkUserInterrupt();
            columns.lower[k] = v.lower;
            columns.upper[k] = v.upper;
            return true;
          },
          [] { return true; }, static_cast<double>(shape.npmin));
    }
  } catch (const LibraryStop& stop) {
    return outcome(R_NilValue, gathered.warnings, refusal_of(stop));
  }
  Rcpp::List out = Rcpp::List::create(Rcpp::_["Time"] = widened(table.tmean), Rcpp::_["Mean"] = widened(table.xmean),
                                      Rcpp::_["Var"] = widened(table.var),
                                      Rcpp::_["Np"] = Rcpp::IntegerVector(table.np.begin(), table.np.end()),
                                      Rcpp::_["VarLo"] = limits ? SEXP(limit_column(columns.lower)) : R_NilValue,
                                      Rcpp::_["VarHi"] = limits ? SEXP(limit_column(columns.upper)) : R_NilValue,
                                      Rcpp::_["Anchor"] = shape.today() ? R_NilValue : SEXP(widened(table.anchor)));
  for (const ExtraColumn& c : extra) {
    out.push_back(fill_as_na(c.name) ? limit_column(c.values) : widened(c.values), c.name);
  }
  return outcome(out, gathered.warnings, std::nullopt);
  END_RCPP
}

namespace {

// A column as R gives it: NULL (not given), a number from 1 or a name.
ColumnRef column_of(SEXP v, std::int32_t start, bool& given) {
  given = !Rf_isNull(v);
  if (!given) return ColumnRef{start, {}};
  if (Rf_isString(v)) return ColumnRef{0, Rcpp::as<std::string>(v)};
  return ColumnRef{Rcpp::as<std::int32_t>(v), {}};
}

}  // namespace

// read_series(path, format, decimal, tcol, xcol, missing, keep_na, sort):
// the pairs of the series file read as `format` gives ("free" or a table
// layout of input/table_reader.h), sorted by time when `sort`, as the
// Python module's read_series_as reads them.  value: list(t, x); the
// warnings the program's, the reader's and what single precision does to
// the series.
extern "C" SEXP kv_read_series(SEXP path_, SEXP format_, SEXP decimal_, SEXP tcol_, SEXP xcol_, SEXP missing_,
                               SEXP keep_na_, SEXP sort_) {
  BEGIN_RCPP
  const LibraryScope scope;
  const std::string path = Rcpp::as<std::string>(path_);
  const std::optional<SeriesFormat> f = series_format(Rcpp::as<std::string>(format_));
  if (!f) Rcpp::stop("kelvaron: format is not a layout of the series file");  // R checked it
  const char decimal = Rcpp::as<std::string>(decimal_) == "," ? ',' : '.';
  TableOptions options;
  options.file = path;
  options.format = *f;
  options.decimal = decimal;
  options.tcol = column_of(tcol_, 1, options.tcol_given);
  options.xcol = column_of(xcol_, 2, options.xcol_given);
  options.missing = Rcpp::as<std::vector<std::string>>(missing_);
  options.keep_na = Rcpp::as<bool>(keep_na_);
  SeriesStore store;
  Warnings warnings;
  if (const std::optional<RunStop> stop = read_series_with(path, options, Rcpp::as<bool>(sort_), store, warnings))
    return outcome(R_NilValue, {}, refusal_of(*stop));
  store.t.resize(static_cast<std::size_t>(store.npts));
  store.x.resize(static_cast<std::size_t>(store.npts));
  return outcome(Rcpp::List::create(Rcpp::_["t"] = widened(store.t), Rcpp::_["x"] = widened(store.x)), warnings,
                 std::nullopt);
  END_RCPP
}

namespace {

// Collects a run's warnings.  An interrupt before the result file is
// opened ends the run there; one while it is being written is held until
// the file is complete, so the old result is replaced whole or not at all.
class RListener : public RunListener {
 public:
  Warnings warnings;
  bool interrupted = false;
  void warn(const Warnings& got) override { warnings.insert(warnings.end(), got.begin(), got.end()); }
  ProgressReport writing(const std::string&, std::int32_t) override {
    Rcpp::checkUserInterrupt();
    return [this](std::int64_t, std::int64_t) {
      // R_ToplevelExec returns FALSE when R_CheckUserInterrupt jumped, which
      // takes the interrupt; it is given back to R after the run.
      if (!interrupted) interrupted = !R_ToplevelExec([](void*) { R_CheckUserInterrupt(); }, nullptr);
    };
  }
};

}  // namespace

// run(config): value NULL.
extern "C" SEXP kv_run(SEXP path_) {
  BEGIN_RCPP
  // The result's stream and buffers are the process's: one run at a time
  // (a second could only start from an event handler while one waits).
  static bool running = false;
  if (running) Rcpp::stop("kelvaron: run() is already running in this R process");
  const std::string path = Rcpp::as<std::string>(path_);
  RListener listener;
  std::optional<Refusal> refusal;
  running = true;
  try {
    const LibraryScope scope;  // before the interrupt is given back
    if (std::optional<RunStop> stop = run_config(path, listener)) refusal = refusal_of(*stop);
  } catch (const LibraryStop& stop) {
    refusal = refusal_of(stop);
  } catch (...) {
    running = false;
    throw;
  }
  running = false;
  if (listener.interrupted) throw Rcpp::internal::InterruptedException();
  return outcome(R_NilValue, listener.warnings, refusal);
  END_RCPP
}

// format_rows(time, mean, var, np, lo, hi, anchor, extra, extra_names): the
// rows as one string; lo and hi NULL without limits, NA in them the fill
// value; anchor NULL without the Anchor column; extra the added columns
// (a list, maybe empty) by their names, NA in MeanLo and MeanHi the fill
// value.  R checked the lengths and np.
extern "C" SEXP kv_format_rows(SEXP time_, SEXP mean_, SEXP var_, SEXP np_, SEXP lo_, SEXP hi_, SEXP anchor_,
                               SEXP extra_, SEXP extra_names_) {
  BEGIN_RCPP
  const LibraryScope scope;
  const std::vector<float> time = rounded(Rcpp::NumericVector(time_));
  const std::vector<float> mean = rounded(Rcpp::NumericVector(mean_));
  const std::vector<float> var = rounded(Rcpp::NumericVector(var_));
  const Rcpp::IntegerVector np(np_);
  // A column whose NA is the fill value.
  const auto filled = [](SEXP column) {
    const Rcpp::NumericVector v(column);
    std::vector<float> out = rounded(v);
    for (R_xlen_t i = 0; i < v.size(); ++i) {
      if (ISNA(v[i])) out[static_cast<std::size_t>(i)] = kNoLimit;
    }
    return out;
  };
  const bool limits = !Rf_isNull(lo_);
  std::vector<float> lo, hi;
  if (limits) {
    lo = filled(lo_);
    hi = filled(hi_);
  }
  const bool anchors = !Rf_isNull(anchor_);
  const std::vector<float> anchor = anchors ? rounded(Rcpp::NumericVector(anchor_)) : std::vector<float>();
  const Rcpp::List extra_list(extra_);
  const std::vector<std::string> extra_names = Rcpp::as<std::vector<std::string>>(extra_names_);
  std::vector<std::vector<float>> extra;
  for (R_xlen_t j = 0; j < extra_list.size(); ++j) {
    const SEXP column = extra_list[j];
    extra.push_back(fill_as_na(extra_names[static_cast<std::size_t>(j)]) ? filled(column)
                                                                         : rounded(Rcpp::NumericVector(column)));
  }
  std::vector<float> values(extra.size());
  std::string text;
  text.reserve(time.size() * (90 + 14 * extra.size()));
  for (std::size_t k = 0; k < time.size(); ++k) {
    for (std::size_t j = 0; j < extra.size(); ++j) values[j] = extra[j][k];
    text += result_row(time[k], mean[k], var[k], np[static_cast<R_xlen_t>(k)], limits, limits ? lo[k] : 0.0f,
                       limits ? hi[k] : 0.0f, anchors ? &anchor[k] : nullptr, values.data(), values.size());
  }
  return Rcpp::wrap(text);
  END_RCPP
}

namespace {

// A column of a plain table: its empty fields (NaN) as NA.
Rcpp::NumericVector table_column(const std::vector<float>& v) {
  Rcpp::NumericVector out = widened(v);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (std::isnan(v[i])) out[static_cast<R_xlen_t>(i)] = NA_REAL;
  }
  return out;
}

// The columns `names` read as R gives them: the fill value of the limits,
// MeanLo and MeanHi as NA; every empty field of a plain table (`table`) NA.
Rcpp::List column_list(const std::vector<std::string>& names, const ResultColumns& columns, bool table) {
  const bool limits = names.size() >= 6 && names[4] == "VarLo" && names[5] == "VarHi";
  const auto real = [table](const std::vector<float>& v, bool fill) {
    Rcpp::NumericVector out = table ? table_column(v) : widened(v);
    for (std::size_t i = 0; fill && i < v.size(); ++i) {
      if (v[i] == kNoLimit) out[static_cast<R_xlen_t>(i)] = NA_REAL;
    }
    return out;
  };
  Rcpp::List out(static_cast<R_xlen_t>(names.size()));
  out[0] = real(columns.time, false);
  out[1] = real(columns.mean, false);
  out[2] = real(columns.var, false);
  out[3] = Rcpp::IntegerVector(columns.np.begin(), columns.np.end());
  R_xlen_t at = 4;
  if (limits) {
    out[at++] = real(columns.lower, true);
    out[at++] = real(columns.upper, true);
  }
  for (const std::vector<float>& column : columns.extra) {
    out[at] = real(column, fill_as_na(names[static_cast<std::size_t>(at)]));
    ++at;
  }
  out.attr("names") = names;
  return out;
}

}  // namespace

// parse_rows(data, names, name, first_line): the rows of a result file (the
// bytes after its column header), read by output/result_reader.h for the
// column header's names.  value: the columns in the names' order, the fill
// value of the limits, MeanLo and MeanHi as NA.
extern "C" SEXP kv_parse_rows(SEXP data_, SEXP names_, SEXP name_, SEXP first_line_) {
  BEGIN_RCPP
  const LibraryScope scope;
  const Rcpp::RawVector data(data_);
  const std::string_view text(reinterpret_cast<const char*>(RAW(data)), static_cast<std::size_t>(data.size()));
  const std::vector<std::string> names = Rcpp::as<std::vector<std::string>>(names_);
  const std::string name = Rcpp::as<std::string>(name_);
  ResultColumns columns;
  if (const std::optional<std::string> error =
          read_result_rows(text, names, name, Rcpp::as<int>(first_line_), columns)) {
    return outcome(R_NilValue, {}, Refusal{"result_format", *error, "", "", name, 0});
  }
  return outcome(column_list(names, columns, false), {}, std::nullopt);
  END_RCPP
}

// parse_table(data, name): a plain table of outformat = 'csv' or 'tsv'
// (output/result_reader.h).  value: NULL when `data` is none; else the
// columns by the header row's names, every empty field NA (and the fill
// value of MeanLo and MeanHi).
extern "C" SEXP kv_parse_table(SEXP data_, SEXP name_) {
  BEGIN_RCPP
  const LibraryScope scope;
  const Rcpp::RawVector data(data_);
  const std::string_view text(reinterpret_cast<const char*>(RAW(data)), static_cast<std::size_t>(data.size()));
  const std::string name = Rcpp::as<std::string>(name_);
  const char separator = result_table_separator(text);
  if (separator == '\0') return outcome(R_NilValue, {}, std::nullopt);
  std::vector<std::string> names;
  ResultColumns columns;
  if (const std::optional<std::string> error = read_result_table(text, separator, name, names, columns)) {
    return outcome(R_NilValue, {}, Refusal{"result_format", *error, "", "", name, 0});
  }
  return outcome(column_list(names, columns, true), {}, std::nullopt);
  END_RCPP
}

// parse_real(token): the number, or NULL when the token is not one.
extern "C" SEXP kv_parse_real(SEXP token_) {
  BEGIN_RCPP
  const LibraryScope scope;
  const std::string token = Rcpp::as<std::string>(token_);
  float v = 0.0f;
  if (!parse_real(token, v)) return R_NilValue;
  return Rcpp::wrap(static_cast<double>(v));
  END_RCPP
}

// The library's fatal failure, for the tests of its way to R.
extern "C" SEXP kv_nrerror(SEXP message_) {
  BEGIN_RCPP
  const std::string message = Rcpp::as<std::string>(message_);
  try {
    const LibraryScope scope;
    nrerror(message);
  } catch (const LibraryStop& stop) {
    return outcome(R_NilValue, {}, refusal_of(stop));
  }
  END_RCPP
}

extern "C" SEXP kv_fill_value() { return Rf_ScalarReal(kNoLimit); }

static const R_CallMethodDef kCallMethods[] = {{"kv_running_stats", reinterpret_cast<DL_FUNC>(&kv_running_stats), 16},
                                               {"kv_read_series", reinterpret_cast<DL_FUNC>(&kv_read_series), 8},
                                               {"kv_run", reinterpret_cast<DL_FUNC>(&kv_run), 1},
                                               {"kv_format_rows", reinterpret_cast<DL_FUNC>(&kv_format_rows), 9},
                                               {"kv_parse_rows", reinterpret_cast<DL_FUNC>(&kv_parse_rows), 4},
                                               {"kv_parse_table", reinterpret_cast<DL_FUNC>(&kv_parse_table), 2},
                                               {"kv_parse_real", reinterpret_cast<DL_FUNC>(&kv_parse_real), 1},
                                               {"kv_nrerror", reinterpret_cast<DL_FUNC>(&kv_nrerror), 1},
                                               {"kv_fill_value", reinterpret_cast<DL_FUNC>(&kv_fill_value), 0},
                                               {nullptr, nullptr, 0}};

extern "C" void R_init_kelvaron(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
