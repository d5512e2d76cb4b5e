/*
 * Bisects on x until the upper tail, formed from gammp_checked, meets p within a tolerance.
 * chi2_quantile_checked does the search and reports why it failed; chi2_quantile runs it and
 * passes the text of a failure to nrerror. The probe values are computed wide and rounded by
 * single before the next step uses them.
 */
#include "probability/chi2_quantile.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "base/assertions.h"
#include "base/fp_model.h"
#include "probability/incomplete_gamma.h"

namespace kelvaron {

namespace {

constexpr float kLow = 0.0f;
constexpr float kTolFactor = 1.0e-4f;  // the single nearest 1e-4, widened where used

}  // namespace

Chi2Search chi2_quantile_checked(float nu, float p) {
  if (std::isnan(p)) return {0.0f, Chi2Failure::no_quantile};
  float lo = kLow;
  float hi = kChi2High;
  // Relative to the smaller tail: p = 0.025 and p = 0.975 both give about 2.5e-6.
  const float tol = p <= 0.5f ? single(wide(p) * wide(kTolFactor)) : single((1.0 - wide(p)) * wide(kTolFactor));
  // One memo serves the whole search because a depends on nu alone.
  std::optional<float> gln;  // ln Gamma(nu/2), computed at the first probe that needs it
  for (;;) {
    const float x = single((wide(lo) + wide(hi)) * 0.5);
    const float a = single(wide(nu) * 0.5);
    const float h = single(wide(x) * 0.5);
    const GammaValue pv = gammp_checked(a, h, gln);
    if (pv.limit == GammaLimit::series) return {0.0f, Chi2Failure::series_limit};
    if (pv.limit == GammaLimit::fraction) return {0.0f, Chi2Failure::fraction_limit};
    const float q = single(1.0 - wide(pv.value));
    if (std::fabs(wide(q) - wide(p)) <= wide(tol)) return {x, Chi2Failure::none};
    // A midpoint equal to an end of the bracket would be probed again and
    // again with the same outcome: the bracket has stopped shrinking.
    if (x == lo || x == hi) {
      // Both ends have moved, so the target lies between two probes; an end still at its start
      // means that no probe was found on that side of it.
      if (lo > kLow && hi < kChi2High) return {x, Chi2Failure::none};
      return {0.0f, Chi2Failure::no_quantile};
    }
    // Q falls as x grows, so a tail above p puts the quantile to the right of x.
    if (q > p) {
      lo = x;
    } else {
      hi = x;
    }
  }
}

std::string chi2_failure_text(Chi2Failure failure, float nu, float p) {
  switch (failure) {
    case Chi2Failure::series_limit: return std::string(gamma_limit_text(GammaLimit::series));
    case Chi2Failure::fraction_limit: return std::string(gamma_limit_text(GammaLimit::fraction));
    case Chi2Failure::no_quantile: {
      char text[160];
      std::snprintf(text, sizeof text, "chi2_quantile: no quantile in [%.9g, %.9g] for nu = %.9g and p = %.9g",
                    static_cast<double>(kLow), static_cast<double>(kChi2High), static_cast<double>(nu),
                    static_cast<double>(p));
      return text;
    }
    case Chi2Failure::none: break;
  }
  return {};
}

float chi2_quantile(float nu, float p) {
  const Chi2Search r = chi2_quantile_checked(nu, p);
  if (r.failure != Chi2Failure::none) nrerror(chi2_failure_text(r.failure, nu, p));
  return r.x;
}

}  // namespace kelvaron
