// The confidence limits of a window's variance: with nu = np - 1 degrees of
// freedom, the upper limit nu var / chi2_quantile(nu, 1 - alpha/2) and the
// lower limit nu var / chi2_quantile(nu, alpha/2); a window of fewer than
// three points has none (kNoLimit in both).
//
// The quantiles are computed once per run and window size: a series has
// few distinct window sizes, and chi2_quantile is a pure function of its
// arguments, so reuse changes no result, and a numerical stop still comes
// at the first window that needs the failing quantile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvaron {

// The value the result file writes for a limit a window does not have.
constexpr float kNoLimit = -99999.0f;

struct VarianceLimits {
  float lower = kNoLimit;
  float upper = kNoLimit;
};

// The limits need 0 < alpha < 1: elsewhere the quantile search has no
// target or gives limits in the wrong order.  NaN is not allowed.
bool alpha_allowed(float alpha);

// Why `alpha` is refused, as the configuration's diagnostic says it.
std::string alpha_refusal(float alpha);

// nu var / quantile: nu var is exact in double, only the quotient is
// rounded.
float variance_limit(float nu, float var, float quantile);

class LimitQuantiles {
 public:
  // The probabilities single(1 - alpha/2) and single(alpha/2), alpha taken
  // as given (0 < alpha < 1 is the configuration's check).
  explicit LimitQuantiles(float alpha);

  // True when the limits of a window of np points need no quantile not yet
  // computed: false only before the first window of its size (three points
  // or more).
  bool known(std::int32_t np) const;

  // The limits of a window of np points and variance var.  The upper
  // quantile is computed before the lower; either may end in the library's
  // numerical stop.
  VarianceLimits limits(std::int32_t np, float var);

 private:
  float p_upper_;
  float p_lower_;
  // Indexed by np; nullopt: not computed yet.
  std::vector<std::optional<float>> upper_;
  std::vector<std::optional<float>> lower_;
};

}  // namespace kelvaron
