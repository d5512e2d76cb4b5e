// The confidence limits of a window's variance: with nu = np - 1 degrees of
// freedom, the upper limit nu var / chi2_quantile(nu, 1 - alpha/2) and the
// lower limit nu var / chi2_quantile(nu, alpha/2); a window of fewer than
// three points has none (kNoLimit in both).
//
// The quantiles come from chi2_limit_quantiles: the single-precision search
// wherever it answers both and alpha is at least kChi2TodayAlphaBound, so those
// limits keep their bits; the accurate double-precision quantile where the
// search meets its iteration limit or its bracket (windows of about 750
// points and more at alpha = 0.05), and for every window when alpha lies
// below the bound, where the search's limits lose their fourth digit.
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

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "probability/chi2_accurate.h"

namespace kelvaron {

// The value the result file writes for a limit a window does not have.
constexpr float kNoLimit = -99999.0f;

struct VarianceLimits {
  float lower = kNoLimit;
  float upper = kNoLimit;
};

// nu var / quantile: nu var is exact in double, only the quotient is
// rounded.  A quantile of the search is its float widened.
float variance_limit(float nu, float var, double quantile);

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

 private:
  float alpha_;
  // Indexed by np; nullopt: not computed yet.
  std::vector<std::optional<Chi2LimitQuantiles>> quantiles_;
};

}  // namespace kelvaron
