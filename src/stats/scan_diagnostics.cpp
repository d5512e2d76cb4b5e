#include "stats/scan_diagnostics.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "common/printable.h"
#include "base/fp_model.h"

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

}  // namespace

void scan_warnings(std::string_view file, float tseg, const SeriesStore& series, const SeriesNotes& notes,
                   const WindowTable& table, Warnings& out) {
  const std::string name = printable(file);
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
  if (notes.fall_count > 0) {
    const auto p = static_cast<std::size_t>(notes.first_fall_point);
    std::string text = "the times fall here (" + shown(series.t[p]) + " after " + shown(series.t[p - 1]) +
                       "): a window takes the points after its first up to one more than tseg later, so with falling "
                       "times it reaches to the end; list the points in rising time (ages from young to old)";
    if (notes.fall_count == 2) text += " (1 more fall)";
    if (notes.fall_count > 2) text += " (" + std::to_string(notes.fall_count - 1) + " more falls)";
    out.push_back({name, notes.first_fall_line, text});
  }
  if (std::optional<std::string> text = steps_past_tseg(tseg, series)) out.push_back({"", 0, std::move(*text)});
  const std::int64_t nwin = table.nwin;
  if (notes.first_nan_time_point >= 0 && nwin == notes.first_nan_time_point && nwin < n - 2) {
    out.push_back({name, notes.first_nan_time_line,
                   "the time of point " + std::to_string(nwin + 1) +
                       " is NaN: its window takes every later point, so the scan ends there with " +
                       std::to_string(nwin) + (nwin == 1 ? " window" : " windows") + " and the " +
                       std::to_string(n - nwin - 1) + " points after it start none"});
    return;
  }
  if (nwin == 0 && notes.fall_count == 0) {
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
