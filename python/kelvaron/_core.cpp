// kelvaron._core: the library's window statistics, limits, number forms and
// readers for Python.  The typed, documented interface is the package
// kelvaron (__init__.py); this extension only moves arrays across.
//
// Failures of the library reach Python as exceptions: the error handler the
// module installs at import throws instead of ending the process, and the
// translator below turns what it throws into kelvaron's exception classes
// with the program's texts.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
#include "output/replace_file.h"
#include "output/result_file.h"
#include "output/result_reader.h"
#include "run/run_config.h"
#include "stats/precision_checks.h"
#include "stats/scan_diagnostics.h"
#include "stats/variance_limits.h"
#include "stats/window_shapes.h"
#include "stats/window_stats.h"

#if defined(__FAST_MATH__)
#error "kelvaron's results are defined by an explicit rounding model: build without -ffast-math"
#endif

namespace py = pybind11;

namespace {

using namespace kelvaron;

// A fatal failure of the library, thrown by the module's error handler.
struct LibraryStop {
  FatalError error;
};

[[noreturn]] void throwing_handler(const FatalError& error) { throw LibraryStop{error}; }

// A refusal with the program's text, raised as kelvaron.<kind>.
struct Refusal {
  const char* kind;     // class name in kelvaron._errors
  std::string message;  // str() of the exception
  std::string out;      // what the program writes on standard output
  std::string err;      // ... and on standard error
  std::string file;     // the file it is about, and the system's reason (errno)
  int error = 0;
};

// The message of a stop line: the line without the blank it starts with.
std::string message_of(const std::string& line) { return line.starts_with(' ') ? line.substr(1) : line; }

// The program's warnings as kelvaron.KelvaronWarning, in their order, at
// the caller of the module's function.  A filter that makes them errors
// raises the first.
void emit(const Warnings& warnings) {
  if (warnings.empty()) return;
  const py::object category = py::module_::import("kelvaron._errors").attr("KelvaronWarning");
  for (const Warning& w : warnings) {
    if (PyErr_WarnEx(category.ptr(), warning_line(w).c_str(), 2) != 0) throw py::error_already_set();
  }
}

// Collects a run's warnings and asks the interpreter, between the run's
// steps and blocks, whether its user asked to stop: the signal handlers run
// here, on the thread that called (on another thread none run), and what
// they raise (KeyboardInterrupt) is kept, ending the run before its result
// replaces the old one, and raised after it.
class Collector : public RunListener {
 public:
  Warnings warnings;
  Collector() = default;
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;
  ~Collector() override {
    if (raised_) {
      Py_XDECREF(type_);
      Py_XDECREF(value_);
      Py_XDECREF(trace_);
    }
  }
  void warn(const Warnings& got) override { warnings.insert(warnings.end(), got.begin(), got.end()); }
  bool interrupted() override {
    if (raised_) return true;
    const py::gil_scoped_acquire held;
    if (PyErr_CheckSignals() == 0) return false;
    PyErr_Fetch(&type_, &value_, &trace_);
    raised_ = true;
    return true;
  }
  // With the GIL held: the exception a signal handler raised, if any.
  void raise_kept() {
    if (!raised_) return;
    raised_ = false;
    PyErr_Restore(type_, value_, trace_);
    throw py::error_already_set();
  }

 private:
  bool raised_ = false;
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* trace_ = nullptr;
};

Refusal refusal_of(const RunStop& stop) {
  const char* kind = stop.kind == RunStop::Kind::config   ? "ConfigError"
                     : stop.kind == RunStop::Kind::series ? "SeriesError"
                                                          : "FileError";
  std::string message = message_of(stop.line);
  if (!stop.detail.empty()) message += "\n" + stop.detail;
  return Refusal{kind, message, stop.standard_output(), stop.standard_error(), stop.file, stop.error};
}

// The program's arithmetic environment for the span of a computation: round
// to nearest, no flush-to-zero (a library loaded into the interpreter may
// have set it), all exceptions masked.  The caller's is restored after.
class ProgramFpEnv {
 public:
  ProgramFpEnv() {
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~ProgramFpEnv() { std::fesetenv(&saved_); }
  ProgramFpEnv(const ProgramFpEnv&) = delete;
  ProgramFpEnv& operator=(const ProgramFpEnv&) = delete;

 private:
  std::fenv_t saved_;
};

// A NumPy array that owns `v` (no copy).
template <class T>
py::array_t<T> owning_array(std::vector<T>&& v) {
  auto* held = new std::vector<T>(std::move(v));
  py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  const py::ssize_t n = static_cast<py::ssize_t>(held->size());
  if (n == 0) return py::array_t<T>(0);
  return py::array_t<T>({n}, {static_cast<py::ssize_t>(sizeof(T))}, held->data(), owner);
}

// A writable NumPy view of `v`, which must outlive it.
py::array_t<float> view_of(std::vector<float>& v) {
  return py::array_t<float>({static_cast<py::ssize_t>(v.size())}, {static_cast<py::ssize_t>(sizeof(float))},
                            v.data(), py::none());
}

// Rounds the elements of the 1-D array `source` to single precision into
// `out`, in one pass: NumPy's cast, the C conversion to float (nearest).
void round_into(const py::array& source, std::vector<float>& out) {
  out.resize(static_cast<std::size_t>(source.size()));
  if (out.empty()) return;
  static const py::object copyto = py::module_::import("numpy").attr("copyto");
  copyto(view_of(out), source, py::arg("casting") = "unsafe");
}

// A path for the library, which takes it up to its first NUL: one that
// holds a NUL is refused, as the interpreter's own file functions refuse it.
void check_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
}

// The window shape of the keyword arguments, checked by the configuration
// keys' own checks; a refusal is the ConfigError of the program's text,
// npmin shown there as Python shows it (`npmin_written`).
WindowShape shape_of(const std::string& anchor, float tstep, float tstart, float npmin, const std::string& ends,
                     const std::string& npmin_written) {
  WindowShape shape;
  std::string error;
  shape_from_arguments(anchor, tstep, tstart, npmin, ends, npmin_written, shape, error);
  if (!error.empty()) throw Refusal{"ConfigError", error, "", error + "\n", "", 0};
  return shape;
}

// The keys stats, quantiles and variance of the keyword arguments, checked
// by the configuration keys' own checks (alpha too where 'meanci' needs it
// without the variance's limits); a refusal is the ConfigError of the
// program's text, a warning kept for the caller.
Cfg added_of(const std::vector<std::string>& stats, const std::vector<float>& quantiles, const std::string& variance,
             float alpha, bool limits, float npmin, const std::string& quantiles_written, Warnings& warnings) {
  Cfg cfg;
  const std::string error =
      added_from_arguments(stats, quantiles, variance, alpha, limits, npmin, quantiles_written, cfg, warnings);
  if (!error.empty()) throw Refusal{"ConfigError", error, "", error + "\n", "", 0};
  return cfg;
}

// time, mean, var, np, var_lo, var_hi (None without limits), anchor (None
// for today's windows, as the program writes no Anchor column then), and
// the added columns as (name, values) pairs in the result file's order
// (none unless `added`).
py::tuple running_stats(const py::array& t, const py::array& x, float tseg, float alpha, bool limits,
                        const std::string& anchor, float tstep, float tstart, float npmin, const std::string& ends,
                        const std::string& npmin_written, bool added, const py::list& stats_list,
                        const py::list& quantiles_list, const std::string& variance,
                        const std::string& quantiles_written) {
  const WindowShape shape = shape_of(anchor, tstep, tstart, npmin, ends, npmin_written);
  std::vector<std::string> stats;
  for (const py::handle s : stats_list) stats.push_back(s.cast<std::string>());
  std::vector<float> quantiles;
  for (const py::handle p : quantiles_list) quantiles.push_back(p.cast<float>());
  Warnings key_warnings;
  const Cfg added_cfg =
      added ? added_of(stats, quantiles, variance, alpha, limits, npmin, quantiles_written, key_warnings) : Cfg{};
  if (t.ndim() != 1 || x.ndim() != 1 || t.size() != x.size()) {
    throw py::value_error("t and x must be one-dimensional and of one length");
  }
  if (t.size() > INT32_MAX) throw py::value_error("a series holds at most 2147483647 points");
  SeriesStore series;
  round_into(t, series.t);
  round_into(x, series.x);
  series.npts = static_cast<std::int32_t>(series.t.size());

  WindowTable table;
  LimitColumns columns;
  ExtraColumns extra;
  Collector collector;
  collector.warnings = std::move(key_warnings);
  std::optional<RunStop> stop;
  {
    py::gil_scoped_release unlocked;
    ProgramFpEnv env;
    stop = run_series(series, tseg, alpha, limits, "limits", shape, table, columns, collector,
                      added ? &added_cfg : nullptr, &extra);
  }
  if (stop) throw refusal_of(*stop);
  emit(collector.warnings);
  py::object lo = py::none(), hi = py::none(), at = py::none();
  if (limits) {
    lo = owning_array(std::move(columns.lower));
    hi = owning_array(std::move(columns.upper));
  }
  if (!shape.today()) at = owning_array(std::move(table.anchor));
  py::list added_columns;
  for (ExtraColumn& c : extra) added_columns.append(py::make_tuple(c.name, owning_array(std::move(c.values))));
  return py::make_tuple(owning_array(std::move(table.tmean)), owning_array(std::move(table.xmean)),
                        owning_array(std::move(table.var)), owning_array(std::move(table.np)), lo, hi, at,
                        added_columns);
}

// The pairs of a series file, read by the program's rules: t, x.
py::tuple read_series(const std::string& path) {
  check_path(path);
  SeriesStore store;
  std::optional<RunStop> stop;
  Warnings warnings;
  {
    py::gil_scoped_release unlocked;
    ProgramFpEnv env;
    SeriesNotes notes;
    stop = read_series_file(path, store, notes);
    if (!stop) {
      series_warnings(path, notes, store.npts, warnings);
      precision_warnings(path, store, notes, warnings);
    }
  }
  if (stop) throw refusal_of(*stop);
  emit(warnings);
  store.t.resize(static_cast<std::size_t>(store.npts));
  store.x.resize(static_cast<std::size_t>(store.npts));
  return py::make_tuple(owning_array(std::move(store.t)), owning_array(std::move(store.x)));
}

// One run at a time: the result's stream and buffers are the process's
// (run/run_config.h).  A pointer, so that a child forked while another
// thread held it gets a fresh one (after_fork_in_child); the one the child
// inherited is left as it is, held by a thread the child does not have.
std::mutex* run_lock = new std::mutex;

// The program's run over a configuration file.
void run(const std::string& path) {
  check_path(path);
  std::optional<RunStop> stop;
  Collector collector;
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> lock(*run_lock);
    ProgramFpEnv env;
    stop = run_config(path, collector);
  }
  emit(collector.warnings);
  collector.raise_kept();
  if (stop) throw refusal_of(*stop);
}

// The rows of the result file for the given columns, as one text.
py::str format_rows(py::array_t<float, py::array::c_style | py::array::forcecast> time,
                    py::array_t<float, py::array::c_style | py::array::forcecast> mean,
                    py::array_t<float, py::array::c_style | py::array::forcecast> var,
                    py::array_t<std::int32_t, py::array::c_style | py::array::forcecast> np, const py::object& lo,
                    const py::object& hi, const py::object& anchor, const py::list& extra) {
  const bool limits = !lo.is_none();
  if (limits == hi.is_none()) throw py::value_error("var_lo and var_hi go together");
  py::array_t<float, py::array::c_style | py::array::forcecast> l, h;
  if (limits) {
    l = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(lo);
    h = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(hi);
    if (!l || !h) throw py::error_already_set();
  }
  py::array_t<float, py::array::c_style | py::array::forcecast> a;
  const bool anchors = !anchor.is_none();
  if (anchors) {
    a = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(anchor);
    if (!a) throw py::error_already_set();
  }
  const py::ssize_t n = time.size();
  if (mean.size() != n || var.size() != n || np.size() != n || (limits && (l.size() != n || h.size() != n)) ||
      (anchors && a.size() != n)) {
    throw py::value_error("the columns differ in length");
  }
  for (py::ssize_t k = 0; k < n; ++k) {
    if (np.data()[k] < 0) throw py::value_error("np must not be negative");
  }
  // The added columns, after the others in their order.
  std::vector<py::array_t<float, py::array::c_style | py::array::forcecast>> added;
  for (const py::handle column : extra) {
    added.push_back(py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(column));
    if (!added.back()) throw py::error_already_set();
    if (added.back().size() != n) throw py::value_error("the columns differ in length");
  }
  std::vector<float> values(added.size());
  std::string text;
  text.reserve(static_cast<std::size_t>(n) * (76 + 14 * added.size()));
  for (py::ssize_t k = 0; k < n; ++k) {
    for (std::size_t j = 0; j < added.size(); ++j) values[j] = added[j].data()[k];
    text += result_row(time.data()[k], mean.data()[k], var.data()[k], np.data()[k], limits, limits ? l.data()[k] : 0.0f,
                       limits ? h.data()[k] : 0.0f, anchors ? a.data() + k : nullptr, values.data(), values.size());
  }
  return py::str(text);
}

// The rows of a result file (the lines after its column header), as
// output/result_reader.h reads them: the columns (float32, np int32); a line
// that is not a row raises ResultFormatError naming `name` and the line.
py::tuple parse_rows(const py::bytes& data, int fields, const std::string& name, int first_line) {
  if (fields != row_fields(false) && fields != row_fields(true)) throw py::value_error("fields must be 4 or 6");
  const bool limits = fields == row_fields(true);
  ResultColumns columns;
  const std::optional<std::string> error = read_result_rows(std::string_view(data), limits, name, first_line, columns);
  if (error) {
    throw Refusal{"ResultFormatError", *error, "", "", "", 0};
  }
  py::tuple out(static_cast<std::size_t>(fields));
  out[0] = owning_array(std::move(columns.time));
  out[1] = owning_array(std::move(columns.mean));
  out[2] = owning_array(std::move(columns.var));
  out[3] = owning_array(std::move(columns.np));
  if (limits) {
    out[4] = owning_array(std::move(columns.lower));
    out[5] = owning_array(std::move(columns.upper));
  }
  return out;
}

// Columns read back as the bindings give them, after `head` when given:
// time, mean, var, np, var_lo, var_hi (None unless the fifth and sixth
// names are VarLo and VarHi) and a list of the further columns' arrays.
py::tuple columns_tuple(const std::vector<std::string>& names, ResultColumns& columns,
                        const py::object& head = py::object()) {
  py::list items;
  if (head) items.append(head);
  for (std::vector<float>* c : {&columns.time, &columns.mean, &columns.var}) items.append(owning_array(std::move(*c)));
  items.append(owning_array(std::move(columns.np)));
  const bool limits = names.size() >= 6 && names[4] == "VarLo" && names[5] == "VarHi";
  for (std::vector<float>* c : {&columns.lower, &columns.upper})
    items.append(limits ? py::object(owning_array(std::move(*c))) : py::object(py::none()));
  py::list extra;
  for (std::vector<float>& column : columns.extra) extra.append(owning_array(std::move(column)));
  items.append(extra);
  return py::tuple(items);
}

// The rows of a result file by the names of its column header
// (output/result_reader.h): time, mean, var, np, var_lo, var_hi (None
// without limits) and a list of the further columns' arrays, in order.
py::tuple parse_columns(const py::bytes& data, const py::list& words, const std::string& name, int first_line) {
  std::vector<std::string> names;
  for (const py::handle word : words) names.push_back(word.cast<std::string>());
  ResultColumns columns;
  const std::optional<std::string> error = read_result_rows(std::string_view(data), names, name, first_line, columns);
  if (error) throw Refusal{"ResultFormatError", *error, "", "", "", 0};
  return columns_tuple(names, columns);
}

// A plain table of outformat = 'csv' or 'tsv' (output/result_reader.h):
// None when `data` is none; else the header row's names and the columns as
// parse_columns gives them, an empty field as NaN.
py::object parse_table(const py::bytes& data, const std::string& name) {
  const std::string_view text(data);
  const char separator = result_table_separator(text);
  if (separator == '\0') return py::none();
  std::vector<std::string> names;
  ResultColumns columns;
  if (const std::optional<std::string> error = read_result_table(text, separator, name, names, columns)) {
    throw Refusal{"ResultFormatError", *error, "", "", "", 0};
  }
  py::list words;
  for (const std::string& n : names) words.append(n);
  return columns_tuple(names, columns, words);
}

// A text of the library as str: UTF-8, and a byte that is not (a file name,
// a line of a file) shown as \xNN rather than failing the exception.
py::str text_of(const std::string& text) {
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "backslashreplace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// ---- The series file by the layouts of the key format -------------------
// (input/table_reader.h): read_series_as, the module's read_series with
// format, columns, decimal mark, missing values and order.

// A column as Python gives it: None (not given), a number from 1 or a name.
ColumnRef column_of(const py::object& v, std::int32_t start, bool& given) {
  given = !v.is_none();
  if (!given) return ColumnRef{start, {}};
  if (py::isinstance<py::str>(v)) return ColumnRef{0, v.cast<std::string>()};
  return ColumnRef{v.cast<std::int32_t>(), {}};
}

// The pairs of the series file `path` read as `format` gives ("free" or a
// table layout), sorted by time when `sort`: t, x, and the time and value
// columns' labels ("" without a header row).  The warnings are the
// program's: the reader's, and what single precision does to the series.
py::tuple read_series_as(const std::string& path, const std::string& format, char decimal, const py::object& tcol,
                         const py::object& xcol, const py::list& missing, bool keep_na, bool sort) {
  check_path(path);
  const std::optional<SeriesFormat> f = series_format(format);
  if (!f) throw py::value_error("format: not a layout of the series file");
  TableOptions options;
  options.file = path;
  options.format = *f;
  options.decimal = decimal;
  options.tcol = column_of(tcol, 1, options.tcol_given);
  options.xcol = column_of(xcol, 2, options.xcol_given);
  for (const py::handle token : missing) options.missing.push_back(token.cast<std::string>());
  options.keep_na = keep_na;
  SeriesStore store;
  std::optional<RunStop> stop;
  Warnings warnings;
  ResultLabels labels;
  {
    py::gil_scoped_release unlocked;
    ProgramFpEnv env;
    stop = read_series_with(path, options, sort, store, warnings, &labels);
  }
  if (stop) throw refusal_of(*stop);
  emit(warnings);
  store.t.resize(static_cast<std::size_t>(store.npts));
  store.x.resize(static_cast<std::size_t>(store.npts));
  return py::make_tuple(owning_array(std::move(store.t)), owning_array(std::move(store.x)), labels.time, labels.value);
}

// ---- end of the layouts' block ---------------------------------------------

[[noreturn]] void raise(const Refusal& r) {
  const py::object cls = py::module_::import("kelvaron._errors").attr(r.kind);
  const py::object e = cls(text_of(r.message), text_of(r.out), text_of(r.err));
  if (!r.file.empty()) e.attr("filename") = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(r.file.data(), static_cast<py::ssize_t>(r.file.size())));
  if (r.error != 0) {
    e.attr("errno") = r.error;
    e.attr("strerror") = std::strerror(r.error);
  }
  PyErr_SetObject(cls.ptr(), e.ptr());
  throw py::error_already_set();
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of kelvaron; use the package kelvaron.";
  set_error_handler(throwing_handler);
  // The interpreter's descriptors are its own: run() refuses /dev/stdout
  // and the like as the result.
  refuse_descriptor_names();

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const LibraryStop& s) {
      try {
        raise(Refusal{"NumericalError", message_of(s.error.line), s.error.line + "\n", s.error.stop_text + "\n", "", 0});
      } catch (py::error_already_set& e) {
        e.restore();
      }
    } catch (const Refusal& r) {
      try {
        raise(r);
      } catch (py::error_already_set& e) {
        e.restore();
      }
    }
  });

  m.attr("FILL_VALUE") = py::float_(kNoLimit);
  m.attr("VERSION") = py::str(KELVARON_VERSION);
  m.def("running_stats", &running_stats, py::arg("t"), py::arg("x"), py::arg("tseg"), py::arg("alpha"),
        py::arg("limits"), py::arg("anchor") = "forward", py::arg("tstep") = 0.0f,
        py::arg("tstart") = std::numeric_limits<float>::quiet_NaN(), py::arg("npmin") = 1.0f, py::arg("ends") = "",
        py::arg("npmin_written") = "1", py::arg("added") = false, py::arg("stats") = py::list(),
        py::arg("quantiles") = py::list(), py::arg("variance") = "single", py::arg("quantiles_written") = "");
  m.def("read_series", &read_series, py::arg("path"));
  m.def("run", &run, py::arg("config_path"));
  m.def("read_series_as", &read_series_as, py::arg("path"), py::arg("format"), py::arg("decimal"), py::arg("tcol"),
        py::arg("xcol"), py::arg("missing"), py::arg("keep_na"), py::arg("sort"));
  // For os.register_at_fork (kelvaron/__init__.py).
  m.def("_after_fork_in_child", [] { run_lock = new std::mutex; });

  m.def("format_rows", &format_rows, py::arg("time"), py::arg("mean"), py::arg("var"), py::arg("np"), py::arg("var_lo"),
        py::arg("var_hi"), py::arg("anchor") = py::none(), py::arg("extra") = py::list());
  m.def("parse_columns", &parse_columns, py::arg("data"), py::arg("names"), py::arg("name"), py::arg("first_line"));
  m.def("parse_table", &parse_table, py::arg("data"), py::arg("name"));
  m.def("parse_rows", &parse_rows, py::arg("data"), py::arg("fields"), py::arg("name"), py::arg("first_line"));
  // The library's fatal failure, for the tests of its way to Python.
  m.def("_nrerror", [](const std::string& message) { nrerror(message); }, py::arg("message"));
  m.def(
      "parse_real",
      [](std::string_view token) -> py::object {
        float v = 0.0f;
        if (!parse_real(token, v)) return py::none();
        return py::float_(v);
      },
      py::arg("token"));
}
