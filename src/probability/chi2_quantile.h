// Chi-square quantile for an upper-tail probability:
//   the x with Q(x; nu) = 1 - P(nu/2, x/2) = p,   nu > 0, 0 < p < 1,
// found by bisection on the bracket [0, 12000], stopping on a tolerance in
// probability, |Q(x) - p| <= 1e-4 * min(p, 1 - p) (p = 0.5 takes the p form).
// Returns the last midpoint tried; for nu = 10 it gives 20.483 (p = 0.025)
// and 3.247 (p = 0.975), four significant digits.
//
// The search is bounded.  When the bracket can no longer shrink (the
// midpoint equals one of its ends) with both ends strictly inside the
// starting bracket, the quantile is known as closely as single precision
// holds it and that midpoint is returned.  When the target lies beyond the
// bracket, or p is NaN, the run ends through nrerror with a message naming
// chi2_quantile, nu and p.  Evaluations of gammp_s may end the run with its
// iteration-limit messages once a probe lands near x = nu with nu of about
// 714 or more (for the tail probabilities of alpha = 0.05 from nu = 749 on),
// depending on where the probes fall.
#pragma once

namespace kelvaron {

float chi2_quantile(float nu, float p);

}  // namespace kelvaron
