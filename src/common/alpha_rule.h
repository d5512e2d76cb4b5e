// The significance level alpha of the variance limits: the limits need
// 0 < alpha < 1, since elsewhere the quantile search has no target or gives
// limits in the wrong order; NaN is not allowed.  The configuration refuses
// any other alpha when varconf is true, and so does a binding.
#pragma once

#include <string>

namespace kelvaron {

inline bool alpha_allowed(float alpha) { return alpha > 0.0f && alpha < 1.0f; }

// Why `alpha` is refused, as the configuration's diagnostic says it.
std::string alpha_refusal(float alpha);

}  // namespace kelvaron
