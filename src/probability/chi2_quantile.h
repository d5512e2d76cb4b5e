// Chi-square quantile for an upper-tail probability, in single precision:
//   the x with Q(x; nu) = 1 - P(nu/2, x/2) = p,   nu > 0, 0 < p < 1,
// found by bisection on the bracket [0, 12000] (kChi2High), stopping on a
// tolerance in probability, |Q(x) - p| <= 1e-4 * min(p, 1 - p) (p = 0.5
// takes the p form).  Returns the last midpoint tried; for nu = 10 it gives
// 20.483 (p = 0.025) and 3.247 (p = 0.975), four significant digits.
//
// The search is bounded.  When the bracket can no longer shrink (the
// midpoint equals one of its ends) with both ends strictly inside the
// starting bracket, the quantile is known as closely as single precision
// holds it and that midpoint is returned.
//
// Which nu fail: every probe evaluates gammp_s, whose series or continued
// fraction may run out of its 100 passes once a probe lands near x = nu
// with nu of about 714 or more, depending on where the probes fall.  For the
// tail probabilities of alpha = 0.05 (p = 0.025 and p = 0.975) the nu that
// fail are pinned in tests/probability/chi2_quantile_test.cpp (windows of
// 750-754, 843-862, 937-970, 1031-1078, 1124-1186, 1221-1293, 1312-1401
// and from 1416 points on stop); from nu = 1415 on every one fails for p =
// 0.975, always in the series.  From nu = 13683 on the quantile of p = 0.025
// lies beyond the bracket.
//
// Small tails: p itself is a float, so an upper probability 1 - alpha/2
// rounds to a multiple of 2^-24, and the computed Q below 0.5 lies on a grid
// of 2^-24; at small alpha the limits built on these quantiles lose their
// fourth digit (kBisectionAlphaFloor in stats/variance_limits.h is where,
// as measured; chi2_accurate.h gives the accurate quantile).
#pragma once

#include <string>

namespace kelvaron {

// The upper end of the search bracket (the lower end is 0).
inline constexpr float kChi2High = 12000.0f;

// x with Q(x; nu) = p.
// Fails (ends the run):
//   p NaN, or no quantile in the bracket
//     -> nrerror "chi2_quantile: no quantile in [0, 12000] for nu = <nu> and p = <p>"
//        (nu and p printed with %.9g)
//   nu <= 0 or NaN -> assert2, tag "gammp_s args" (at the first probe)
//   iteration limit met at a probe
//     -> nrerror "a too large, ITMAX too small in gser_s" / "... in gcf_s"
float chi2_quantile(float nu, float p);

// Why a checked search gave no quantile.
enum class Chi2Failure { none, series_limit, fraction_limit, no_quantile };

struct Chi2Search {
  float x;              // the quantile when failure is none, else 0
  Chi2Failure failure;  // what ended the search early
};

// The search of chi2_quantile, with the same probes and bits, reporting
// instead of ending the run when it cannot answer: p NaN or the target
// outside [0, 12000] (no_quantile), or an iteration limit met at a probe
// (series_limit, fraction_limit).  nu <= 0 or NaN still ends the run
// (assert2, tag "gammp_s args"), as a caller's error.
Chi2Search chi2_quantile_checked(float nu, float p);

// The stop text chi2_quantile ends the run with for this failed search
// (empty for Chi2Failure::none).
std::string chi2_failure_text(Chi2Failure failure, float nu, float p);

}  // namespace kelvaron
