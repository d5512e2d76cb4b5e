// The confidence limits of a window's variance: with nu = np - 1 degrees of
// freedom, the upper limit nu var / chi2_quantile(nu, 1 - alpha/2) and the
// lower limit nu var / chi2_quantile(nu, alpha/2); a window of fewer than
// three points has none (kNoLimit in both).
//
// Which quantiles a window gets is decided here (chi2_limit_quantiles): the
// single-precision bisection (probability/chi2_quantile.h) wherever it
// answers both and alpha is at least kBisectionAlphaFloor, so those limits
// keep the bisection's bits; the accurate double-precision quantile
// (probability/chi2_accurate.h) where the bisection meets its iteration limit
// or its bracket (windows of about 750 points and more at alpha = 0.05), and
// for every window when alpha lies below the floor, where the bisection's
// limits lose their fourth digit.
//
// At the default alpha, windows below 750 points take the search's
// quantiles from a table of its results (stats/limits_table.h).
//
// The quantiles are computed once per run and window size: a series has
// few distinct window sizes, and the quantile is a pure function of its
// arguments, so reuse changes no result, and a stop of the library (which
// the quantile no longer provokes for the limits' own domain) would still
// come at the first window that needs the failing quantile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/records.h"
#include "stats/limits_table.h"

namespace kelvaron {

// The value the result file writes for a limit a window does not have.
constexpr float kNoLimit = -99999.0f;

struct VarianceLimits {
  float lower = kNoLimit;
  float upper = kNoLimit;
};

// The bisection's alpha floor: the smallest alpha from which on the
// confidence limits built on chi2_quantile, with p_upper = single(1 -
// alpha/2) and p_lower = single(alpha/2), keep four digits: measured by
// bench/small_alpha_bound against chi2_quantile_accurate at the tails
// alpha/2 and 1 - alpha/2 (nu = 2 .. 2000 and up to 1e5 where the bisection
// answers, alpha 0.5 .. 1e-12 at 200 a decade, and alpha in steps of 2^-26
// from 4e-4 to 2e-5 for nu <= 60).  The largest alpha found with a limit off
// by more than 1e-3 is 1.0925e-4 (nu = 2, upper limit, 1.03e-3); from 1.2e-4
// on the largest error is 9.2e-4.  The error is jagged in alpha (the float
// p_upper moves in steps of 2^-24, so its tail misses alpha/2 by up to
// 2^-25, and the computed tail lies on a grid of 2^-24 as well), and it
// grows as 1/alpha below: 1.2e-3 at 7.7e-5, 6.4e-3 at 1e-5, 5.5e-2 at 1e-6,
// 0.40 at 1.06e-7 (all nu = 2 to 6, upper limit), and the limits stop
// depending on alpha once p_upper rounds to 1 (alpha below 2^-24).  The
// float nearest 1.2e-4.
inline constexpr float kBisectionAlphaFloor = 1.2e-4f;

// Where alpha >= kBisectionAlphaFloor and chi2_quantile_checked answers
// both, their floats widened to double, so the limits keep the bisection's
// bits; otherwise both from chi2_quantile_accurate, with the tails formed in
// double from the single alpha (a window whose bisection fails on one side
// gets both limits from the same method).  0 < alpha < 1 and nu >= 2 (the
// limits' own domain); nu <= 0 or NaN still ends the run in the bisection
// (assert2, tag "gammp_s args").  Never ends the run otherwise.
Chi2LimitQuantiles chi2_limit_quantiles(float nu, float alpha);

// nu var / quantile: nu var is exact in double, only the quotient is
// rounded.  A quantile of the search is its float widened.
float variance_limit(float nu, float var, double quantile);

// The limits of a window of np points (three or more) and variance var from
// its quantiles: what LimitQuantiles::limits gives.
VarianceLimits limits_of(std::int32_t np, float var, const Chi2LimitQuantiles& q);

class LimitQuantiles {
 public:
  // alpha taken as given (0 < alpha < 1 is the configuration's check,
  // common/alpha_rule.h).
  explicit LimitQuantiles(float alpha);

  // True when the limits of a window of np points need no quantile not yet
  // computed: false only before the first window of its size (three points
  // or more) that the default alpha's table (stats/limits_table.h) lacks.
  bool known(std::int32_t np) const;

  // The limits of a window of np points and variance var.  The upper
  // quantile is computed before the lower.
  VarianceLimits limits(std::int32_t np, float var);

  // The quantiles of windows of np points, computed when first asked;
  // nullptr below three points.  The entry stays where it is and as it is
  // while sizes up to the one reserved are asked, so other threads may read
  // it (limits_of) while this one computes others.
  const Chi2LimitQuantiles* quantiles(std::int32_t np);

  // Room for windows of up to np_max points at once, so that the table of
  // quantiles is not copied as it grows (16 bytes a size; windows of a
  // million points would hold two copies while one grows into the next).
  void reserve(std::int32_t np_max);

 private:
  float alpha_;
  // Indexed by np; an upper quantile of kNotYet: not computed yet (a
  // quantile is never negative; NaN, which a search may give, is kept).
  static constexpr double kNotYet = -1.0;
  std::vector<Chi2LimitQuantiles> quantiles_;
};

// Walks the windows of `table` in order with their limits at `alpha`:
// row(k, limits) for window k.  Before a window whose limits need a quantile
// not yet computed (the one step that may stop the run) ahead() is called,
// so that a writer can hand over the rows so far first.  Either returning
// false ends the walk there, and window_limits returns false.  A window of
// fewer than `npmin` points has no statistics and so no limits (the fill
// value, as below three points): no quantile is computed for it, so it can
// never stop the run.
template <class Row, class Ahead>
bool window_limits(const WindowTable& table, float alpha, Row&& row, Ahead&& ahead, double npmin = 1.0) {
  LimitQuantiles quantiles(alpha);
  const std::size_t nwin = static_cast<std::size_t>(table.nwin);
  for (std::size_t k = 0; k < nwin; ++k) {
    const std::int32_t np = table.np[k];
    if (static_cast<double>(np) < npmin) {
      if (!row(k, VarianceLimits{})) return false;
      continue;
    }
    if (!quantiles.known(np) && !ahead()) return false;
    if (!row(k, quantiles.limits(np, table.var[k]))) return false;
  }
  return true;
}

// The limits of every window of `table` at `alpha`, as two columns.
struct LimitColumns {
  std::vector<float> lower, upper;
};
LimitColumns window_limits(const WindowTable& table, float alpha, double npmin = 1.0);

}  // namespace kelvaron
