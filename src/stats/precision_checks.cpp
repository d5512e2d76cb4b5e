#include "stats/precision_checks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/fp_model.h"
#include "common/thread_budget.h"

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

// spacing(a) for a finite a >= 0 without the library call: the next float
// up is the one whose bits are one more (the largest float's is Inf, as
// nextafter's).  The check takes it for every pair of a long series.
double spacing_above(float a) {
  return fp::sub(wide(std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) + 1u)), wide(a));
}

// What the check finds over pairs from .. to-1 (pair i: times i-1 and i).
struct TimeSteps {
  std::int64_t ties = 0;
  bool stepped = false;
  bool tie_first = false;  // the first tie comes before the first step
  double smallest = 0.0;   // the smallest step in units of the spacing
  double smallest_spacing = 0.0;
  float near = 0.0f;      // the larger time of the smallest step
  float tie_near = 0.0f;  // the larger time of the first tie
};

TimeSteps time_steps(const float* t, std::size_t from, std::size_t to) {
  TimeSteps r;
  for (std::size_t i = from; i < to; ++i) {
    const float a = t[i - 1];
    const float b = t[i];
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    const float larger = std::fabs(a) > std::fabs(b) ? a : b;
    if (a == b) {
      if (r.ties++ == 0 && !r.stepped) {
        r.tie_first = true;
        r.tie_near = larger;
      }
      continue;
    }
    const double step = spacing_above(std::fabs(larger));
    const double units = fp::div(std::fabs(fp::sub(wide(b), wide(a))), step);
    if (!r.stepped || units < r.smallest) {
      r.stepped = true;
      r.smallest = units;
      r.smallest_spacing = step;
      r.near = larger;
    }
  }
  return r;
}

// Pairs a thread takes at least: fewer are checked on one.
constexpr std::size_t kStepsPart = std::size_t{1} << 18;

void check_times(const std::string& name, const SeriesStore& series, Warnings& out) {
  const std::size_t n = static_cast<std::size_t>(series.npts);
  const float* t = series.t.data();
  // In parts side by side, then joined in order: the first smallest step
  // (strictly smaller ones replace it) and the first tie are those of one
  // pass from the start.
  const std::size_t parts = n < 2 ? 1 : std::clamp<std::size_t>((n - 1) / kStepsPart, 1, std::max(1u, run_threads()));
  std::vector<TimeSteps> found(parts);
  const auto part = [&](std::size_t p) {
    found[p] = time_steps(t, 1 + (n - 1) * p / parts, 1 + (n - 1) * (p + 1) / parts);
  };
  if (n < 2) {
    found[0] = TimeSteps{};
  } else if (parts == 1) {
    part(0);
  } else {
    run_parts(parts, part);
  }
  std::int64_t ties = 0;
  bool stepped = false;
  double smallest = 0.0;
  double smallest_spacing = 0.0;
  float near = 0.0f;
  for (const TimeSteps& f : found) {
    if (ties == 0 && !stepped && f.tie_first) near = f.tie_near;
    ties += f.ties;
    if (f.stepped && (!stepped || f.smallest < smallest)) {
      stepped = true;
      smallest = f.smallest;
      smallest_spacing = f.smallest_spacing;
      near = f.near;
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
