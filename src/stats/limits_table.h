// The quantiles of the variance limits at the default alpha (0.05) for the
// windows of 3 to kTabledWindowsBelow - 1 points, from a committed table
// (limits_table.inc) of the single-precision search's own results, so a run
// of short windows does no search.  The table holds the search's floats
// bit for bit; bench/limits_table_gen writes it with the library's
// chi2_quantile_checked, and the CI step .ci/steps/25-limits-table.sh
// regenerates it and compares.  Below 750 points the search answers both
// quantiles at alpha = 0.05 (its iteration limit comes from 750 on), so
// every such window's quantiles are the search's and the limits keep their
// bits.
#pragma once

#include <cstdint>
#include <optional>

namespace kelvaron {

// The two quantiles the confidence limits of a variance divide by (limit =
// single(nu var / quantile)), for nu degrees of freedom and the run's alpha.
// upper: the upper limit's (the bisection's at p = single(1 - alpha/2);
// accurate: lower tail alpha/2, upper tail 1 - alpha/2); lower: the lower
// limit's (p = single(alpha/2); accurate: upper tail alpha/2).
struct Chi2LimitQuantiles {
  double upper, lower;
};

// The alpha the table is for: the configuration's default.
inline constexpr float kTabledAlpha = 0.05f;
// Windows of np points with 3 <= np < kTabledWindowsBelow are in the table.
inline constexpr std::int32_t kTabledWindowsBelow = 750;

// The quantiles chi2_limit_quantiles(np - 1, alpha) gives, from the table,
// when alpha is kTabledAlpha and np is in its range; nullopt otherwise.
std::optional<Chi2LimitQuantiles> default_alpha_limits(std::int32_t np, float alpha);

}  // namespace kelvaron
