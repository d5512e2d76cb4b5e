#include "stats/scan_diagnostics.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "base/fp_model.h"
#include "common/printable.h"

namespace kelvaron {

namespace {

// A value as a person would write it: up to seven significant digits.
std::string shown(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0.0f ? "Inf" : "-Inf";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(v));
  return buffer;
}

// Every step of the times longer than tseg: every window holds its first
// point alone (a later point lies a step or more beyond it), so every
// variance is NaN.  The steps in double, as the scan forms them; a NaN or
// a fall keeps the point, so neither is such a step.
std::optional<std::string> steps_past_tseg(float tseg, const SeriesStore& series) {
  const std::size_t n = static_cast<std::size_t>(series.npts);
  double smallest = 0.0;
  std::size_t at = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const double d = fp::sub(wide(series.t[i]), wide(series.t[i - 1]));
    if (!(d > wide(tseg))) return std::nullopt;
    if (i == 1 || d < smallest) {
      smallest = d;
      at = i;
    }
  }
  if (n < 3) return std::nullopt;
  char step[32];
  std::snprintf(step, sizeof step, "%.7g", smallest);
  return "tseg = " + shown(tseg) + " is shorter than every step of the times (the smallest is " + step + ", from " +
         shown(series.t[at - 1]) + " to " + shown(series.t[at]) +
         "): every window holds one point and its variance is NaN; tseg is the window length, in the units of the "
         "series' times";
}

// Where the times leave rising order: the first NaN time, the first time
// below the one before (a NaN compares false either way, as in the reader)
// and the number of such falls.
struct TimeOrder {
  std::int64_t first_nan = -1;
  std::int64_t first_fall = -1;
  std::int64_t falls = 0;
};

TimeOrder time_order(const SeriesStore& series) {
  TimeOrder order;
  const auto n = static_cast<std::size_t>(series.npts);
  for (std::size_t k = 0; k < n; ++k) {
    const float t = series.t[k];
    if (std::isnan(t) && order.first_nan < 0) order.first_nan = static_cast<std::int64_t>(k);
    if (k > 0 && t < series.t[k - 1] && order.falls++ == 0) order.first_fall = static_cast<std::int64_t>(k);
  }
  return order;
}

}  // namespace

void scan_warnings(std::string_view file, float tseg, const SeriesStore& series, const SeriesNotes& notes,
                   const WindowTable& table, Warnings& out) {
  const std::string name = file.empty() ? "the series" : printable(file);
  // The file and its line to blame for a point, when the series was read.
  const auto at = [&](std::int64_t point, std::int64_t noted_point, std::int64_t noted_line) {
    return Warning{file.empty() ? "" : name, !file.empty() && point == noted_point ? noted_line : 0, ""};
  };
  const std::int64_t n = series.npts;
  if (n < 3) {
    out.push_back({"", 0,
                   name + " holds " + std::to_string(n) + (n == 1 ? " pair" : " pairs") +
                       ": a window starts at a point and needs two more after it, so no window can be formed"});
    return;
  }
  if (std::isnan(tseg)) {
    out.push_back({"", 0, "tseg is NaN: no point lies beyond a window, so no window is formed"});
    return;
  }
  if (tseg <= 0.0f) {
    out.push_back({"", 0,
                   "tseg = " + shown(tseg) + " is not positive: a window holds only the points at its own first time" +
                       (tseg < 0.0f ? ", so every window holds one point" : ", so most windows hold one point") +
                       " and its variance is NaN; tseg is the window length"});
    return;
  }
  const TimeOrder order = time_order(series);
  if (order.falls > 0) {
    const auto p = static_cast<std::size_t>(order.first_fall);
    std::string text = "the times fall here (" + shown(series.t[p]) + " after " + shown(series.t[p - 1]) +
                       "): a window takes the points after its first up to one more than tseg later, so with falling "
                       "times it reaches to the end; list the points in rising time (ages from young to old)";
    if (order.falls == 2) text += " (1 more fall)";
    if (order.falls > 2) text += " (" + std::to_string(order.falls - 1) + " more falls)";
    Warning w = at(order.first_fall, notes.first_fall_point, notes.first_fall_line);
    w.text = std::move(text);
    out.push_back(std::move(w));
  }
  if (std::optional<std::string> text = steps_past_tseg(tseg, series)) out.push_back({"", 0, std::move(*text)});
  const std::int64_t nwin = table.nwin;
  if (order.first_nan >= 0 && nwin == order.first_nan && nwin < n - 2) {
    Warning w = at(order.first_nan, notes.first_nan_time_point, notes.first_nan_time_line);
    w.text = "the time of point " + std::to_string(nwin + 1) +
             " is NaN: its window takes every later point, so the scan ends there with " + std::to_string(nwin) +
             (nwin == 1 ? " window" : " windows") + " and the " + std::to_string(n - nwin - 1) +
             " points after it start none";
    out.push_back(std::move(w));
    return;
  }
  if (nwin == 0 && order.falls == 0) {
    const double span = fp::sub(wide(series.t[static_cast<std::size_t>(n - 1)]), wide(series.t[0]));
    if (!(span > wide(tseg))) {
      out.push_back({"", 0,
                     "tseg = " + shown(tseg) + " reaches past the last point from the first window (the times of " +
                         name + " run from " + shown(series.t[0]) + " to " +
                         shown(series.t[static_cast<std::size_t>(n - 1)]) +
                         "), so no window is formed; tseg is in the units of the series' times"});
    }
  }
}

}  // namespace kelvaron
