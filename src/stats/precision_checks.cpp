#include "stats/precision_checks.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>

#include "base/fp_model.h"

namespace kelvaron {

namespace {

// The spacing of single-precision values at magnitude |v| (the step to
// the next larger one).
double spacing(float v) {
  const float a = std::fabs(v);
  return fp::sub(wide(std::nextafter(a, std::numeric_limits<float>::infinity())), wide(a));
}

std::string shown(double v, const char* form = "%.9g") {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, form, v);
  return buffer;
}

void check_times(const std::string& name, const SeriesStore& series, Warnings& out) {
  const std::size_t n = static_cast<std::size_t>(series.npts);
  std::int64_t ties = 0;
  bool stepped = false;
  double smallest = 0.0;  // the smallest step in units of the spacing
  double smallest_spacing = 0.0;
  float near = 0.0f;
  for (std::size_t i = 1; i < n; ++i) {
    const float a = series.t[i - 1];
    const float b = series.t[i];
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    const float larger = std::fabs(a) > std::fabs(b) ? a : b;
    if (a == b) {
      if (ties++ == 0 && !stepped) near = larger;
      continue;
    }
    const double units = fp::div(std::fabs(fp::sub(wide(b), wide(a))), spacing(larger));
    if (!stepped || units < smallest) {
      stepped = true;
      smallest = units;
      smallest_spacing = spacing(larger);
      near = larger;
    }
  }
  if (ties == 0) return;
  if (stepped ? smallest > 2.0 : spacing(near) <= 1.0) return;
  if (!stepped) smallest_spacing = spacing(near);
  out.push_back({name, 0,
                 std::to_string(ties) + (ties == 1 ? " time equals" : " times equal") +
                     " the time before, and single precision stores times near " + shown(near, "%.7g") +
                     " with a spacing of " + shown(smallest_spacing, "%.7g") +
                     (stepped ? ", as wide as their smallest step" : "") +
                     ": times the file tells apart are probably stored alike; subtract an origin from the times "
                     "(such as " +
                     shown(std::floor(wide(series.t[0])), "%.0f") + ") to keep their steps"});
}

void check_values(const std::string& name, const SeriesStore& series, const SeriesNotes& notes, Warnings& out) {
  if (notes.erased_line == 0) return;
  const std::size_t n = static_cast<std::size_t>(series.npts);
  bool found = false;
  float first = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float x = series.x[i];
    if (std::isnan(x)) continue;
    if (!found) {
      found = true;
      first = x;
    } else if (x != first) {
      return;
    }
  }
  if (!found) return;
  out.push_back({name, notes.erased_line,
                 "the value \"" + excerpt(notes.erased_text) + "\" is stored as " + shown(wide(first)) +
                     ", like the first value \"" + excerpt(notes.erased_first_text) +
                     "\" and every other value (single precision's spacing there is " + shown(spacing(first), "%.7g") +
                     "): the spread of the values is lost; subtract a level from the values (such as " +
                     excerpt(notes.erased_first_text) + ")"});
}

}  // namespace

void precision_warnings(std::string_view file, const SeriesStore& series, const SeriesNotes& notes, Warnings& out) {
  const std::string name(file);
  check_times(name, series, out);
  check_values(name, series, notes, out);
}

}  // namespace kelvaron
