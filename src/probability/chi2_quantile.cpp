#include "probability/chi2_quantile.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "other/assertions.h"
#include "other/fp_model.h"
#include "probability/incomplete_gamma.h"

namespace kelvaron {

namespace {

constexpr float kLow = 0.0f;
constexpr float kHigh = 12000.0f;
constexpr float kTolFactor = 1.0e-4f;  // the single nearest 1e-4, widened where used

[[noreturn]] void no_quantile(float nu, float p) {
  char text[160];
  std::snprintf(text, sizeof text,
                "chi2_quantile: no quantile in [0, 12000] for nu = %.9g and p = %.9g", static_cast<double>(nu),
                static_cast<double>(p));
  nrerror(text);
}

}  // namespace

float chi2_quantile(float nu, float p) {
  if (std::isnan(p)) no_quantile(nu, p);
  float lo = kLow;
  float hi = kHigh;
  const float tol = p <= 0.5f ? single(wide(p) * wide(kTolFactor)) : single((1.0 - wide(p)) * wide(kTolFactor));
  for (;;) {
    const float x = single((wide(lo) + wide(hi)) * 0.5);
    const float a = single(wide(nu) * 0.5);
    const float h = single(wide(x) * 0.5);
    const float q = single(1.0 - wide(gammp_s(a, h)));
    if (std::fabs(wide(q) - wide(p)) <= wide(tol)) return x;
    // A midpoint equal to an end of the bracket would be probed again and
    // again with the same outcome: the bracket has stopped shrinking.
    if (x == lo || x == hi) {
      if (lo > kLow && hi < kHigh) return x;
      no_quantile(nu, p);
    }
    if (q > p) {
      lo = x;
    } else {
      hi = x;
    }
  }
}

}  // namespace kelvaron
