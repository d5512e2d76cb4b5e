// The significance level alpha of the variance limits: the limits need
// 0 < alpha < 1, since elsewhere the quantile search has no target or gives
// limits in the wrong order; NaN is not allowed.  The configuration refuses
// any other alpha when varconf is true, and so does a binding.
#pragma once

#include <string>
#include <string_view>

namespace kelvaron {

inline bool alpha_allowed(float alpha) { return alpha > 0.0f && alpha < 1.0f; }

// Why `alpha` is refused, as the configuration's diagnostic says it; `flag`
// names the switch of the limits where they are asked for (a binding's
// own parameter rather than the configuration's key).
std::string alpha_refusal(float alpha, std::string_view flag = "varconf");

// 0.95 where 0.05 was meant, a confidence level for the significance level,
// gives limits that hold 5 % of the time: the warning's text for an allowed
// alpha above 0.5, written as `written` ("" when alpha is not above it).
std::string alpha_level_warning(float alpha, std::string_view written);

}  // namespace kelvaron
