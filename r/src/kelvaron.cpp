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
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/assertions.h"
#include "common/alpha_rule.h"
#include "common/records.h"
#include "common/warnings.h"
#include "input/real_number.h"
#include "input/series_file.h"
#include "input/series_warnings.h"
#include "output/result_file.h"
#include "run/run_config.h"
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

// How many windows get their limits between two looks at R's interrupt:
// a look costs about a microsecond, a block of windows far more.
constexpr std::size_t kInterruptBlock = 1 << 14;

}  // namespace

// running_stats(t, x, tseg, alpha, limits): t and x numeric of one length.
// value: list(Time, Mean, Var, Np, VarLo, VarHi), the last two NULL without
// limits.
extern "C" SEXP kv_running_stats(SEXP t_, SEXP x_, SEXP tseg_, SEXP alpha_, SEXP limits_) {
  BEGIN_RCPP
  const LibraryScope scope;
  const float tseg = static_cast<float>(Rcpp::as<double>(tseg_));
  const float alpha = static_cast<float>(Rcpp::as<double>(alpha_));
  const bool limits = Rcpp::as<bool>(limits_);
  if (limits && !alpha_allowed(alpha)) {
    const std::string text = alpha_refusal(alpha);
    return outcome(R_NilValue, {}, Refusal{"config", text, "", text + "\n"});
  }
  SeriesStore series;
  series.t = rounded(Rcpp::NumericVector(t_));
  series.x = rounded(Rcpp::NumericVector(x_));
  series.npts = static_cast<std::int32_t>(series.t.size());  // R checked the length

  WindowTable table;
  Warnings warnings;
  std::vector<float> lower, upper;
  try {
    // The scan is one block of work; the limits come in blocks of windows.
    Rcpp::checkUserInterrupt();
    window_stats(tseg, series, table);
    // No file: the texts say "the series" and blame none.
    scan_warnings("", tseg, series, SeriesNotes{}, table, warnings);
    series = SeriesStore();
    Rcpp::checkUserInterrupt();
    if (limits) {
      const std::size_t n = static_cast<std::size_t>(table.nwin);
      lower.resize(n);
      upper.resize(n);
      LimitQuantiles quantiles(alpha);
      for (std::size_t k = 0; k < n; ++k) {
        if (k % kInterruptBlock == 0) Rcpp::checkUserInterrupt();
        const VarianceLimits v = quantiles.limits(table.np[k], table.var[k]);
        lower[k] = v.lower;
        upper[k] = v.upper;
      }
    }
  } catch (const LibraryStop& stop) {
    return outcome(R_NilValue, warnings, refusal_of(stop));
  }
  Rcpp::List columns = Rcpp::List::create(
      Rcpp::_["Time"] = widened(table.tmean), Rcpp::_["Mean"] = widened(table.xmean),
      Rcpp::_["Var"] = widened(table.var), Rcpp::_["Np"] = Rcpp::IntegerVector(table.np.begin(), table.np.end()),
      Rcpp::_["VarLo"] = limits ? SEXP(limit_column(lower)) : R_NilValue,
      Rcpp::_["VarHi"] = limits ? SEXP(limit_column(upper)) : R_NilValue);
  return outcome(columns, warnings, std::nullopt);
  END_RCPP
}

// read_series(path): value list(t, x).
extern "C" SEXP kv_read_series(SEXP path_) {
  BEGIN_RCPP
  const LibraryScope scope;
  const std::string path = Rcpp::as<std::string>(path_);
  SeriesStore store;
  Warnings warnings;
  std::optional<RunStop> stop;
  {
    SeriesNotes notes;
    stop = read_series_file(path, store, notes);
    if (!stop) series_warnings(path, notes, store.npts, warnings);
  }
  if (stop) return outcome(R_NilValue, {}, refusal_of(*stop));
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

// format_rows(time, mean, var, np, lo, hi): the rows as one string; lo and
// hi NULL without limits, NA in them the fill value.  R checked the lengths
// and np.
extern "C" SEXP kv_format_rows(SEXP time_, SEXP mean_, SEXP var_, SEXP np_, SEXP lo_, SEXP hi_) {
  BEGIN_RCPP
  const LibraryScope scope;
  const std::vector<float> time = rounded(Rcpp::NumericVector(time_));
  const std::vector<float> mean = rounded(Rcpp::NumericVector(mean_));
  const std::vector<float> var = rounded(Rcpp::NumericVector(var_));
  const Rcpp::IntegerVector np(np_);
  const bool limits = !Rf_isNull(lo_);
  std::vector<float> lo, hi;
  if (limits) {
    for (const auto& [from, to] : {std::pair{lo_, &lo}, std::pair{hi_, &hi}}) {
      const Rcpp::NumericVector v(from);
      *to = rounded(v);
      for (R_xlen_t i = 0; i < v.size(); ++i) {
        if (ISNA(v[i])) (*to)[static_cast<std::size_t>(i)] = kNoLimit;
      }
    }
  }
  std::string text;
  text.reserve(time.size() * 76);
  for (std::size_t k = 0; k < time.size(); ++k) {
    text += result_row(time[k], mean[k], var[k], np[static_cast<R_xlen_t>(k)], limits, limits ? lo[k] : 0.0f,
                       limits ? hi[k] : 0.0f);
  }
  return Rcpp::wrap(text);
  END_RCPP
}

// parse_rows(data, fields, name, first_line): the rows of a result file (the
// bytes after its column header), `fields` numbers a line, each read as
// parse_real reads it, Np as a whole number.  value: the columns.
extern "C" SEXP kv_parse_rows(SEXP data_, SEXP fields_, SEXP name_, SEXP first_line_) {
  BEGIN_RCPP
  const LibraryScope scope;
  const Rcpp::RawVector data(data_);
  const std::string_view text(reinterpret_cast<const char*>(RAW(data)), static_cast<std::size_t>(data.size()));
  const int fields = Rcpp::as<int>(fields_);
  const std::string name = Rcpp::as<std::string>(name_);
  std::int64_t line_no = Rcpp::as<int>(first_line_);
  std::vector<std::vector<float>> columns(static_cast<std::size_t>(fields));
  std::vector<int> np;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int field = 0;
    bool ok = true;
    std::size_t i = 0;
    while (ok) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i == line.size()) break;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      const std::string_view token = line.substr(i, j - i);
      i = j;
      if (field >= fields) {
        ok = false;
      } else if (field == 3) {
        std::int64_t v = 0;
        ok = token.size() <= 10;
        for (const char c : token) {
          ok = ok && c >= '0' && c <= '9';
          v = v * 10 + (c - '0');
        }
        ok = ok && v <= INT32_MAX;
        np.push_back(static_cast<int>(v));
      } else {
        float v = 0.0f;
        ok = parse_real(token, v);
        columns[static_cast<std::size_t>(field)].push_back(v);
      }
      ++field;
    }
    if (!ok || field != fields) {
      const std::string what = name + ":" + std::to_string(line_no) + ": not a row of " + std::to_string(fields) +
                               " columns: " + std::string(line.substr(0, 80));
      return outcome(R_NilValue, {}, Refusal{"result_format", what, "", "", name, 0});
    }
    ++line_no;
  }
  Rcpp::List out(static_cast<R_xlen_t>(fields));
  for (std::size_t f = 0; f < static_cast<std::size_t>(fields); ++f) {
    out[static_cast<R_xlen_t>(f)] =
        f == 3 ? SEXP(Rcpp::IntegerVector(np.begin(), np.end()))
               : SEXP(f >= 4 ? limit_column(columns[f]) : widened(columns[f]));
  }
  return outcome(out, {}, std::nullopt);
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

static const R_CallMethodDef kCallMethods[] = {
    {"kv_running_stats", reinterpret_cast<DL_FUNC>(&kv_running_stats), 5},
    {"kv_read_series", reinterpret_cast<DL_FUNC>(&kv_read_series), 1},
    {"kv_run", reinterpret_cast<DL_FUNC>(&kv_run), 1},
    {"kv_format_rows", reinterpret_cast<DL_FUNC>(&kv_format_rows), 6},
    {"kv_parse_rows", reinterpret_cast<DL_FUNC>(&kv_parse_rows), 4},
    {"kv_parse_real", reinterpret_cast<DL_FUNC>(&kv_parse_real), 1},
    {"kv_nrerror", reinterpret_cast<DL_FUNC>(&kv_nrerror), 1},
    {"kv_fill_value", reinterpret_cast<DL_FUNC>(&kv_fill_value), 0},
    {nullptr, nullptr, 0}};

extern "C" void R_init_kelvaron(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
