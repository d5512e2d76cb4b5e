/*
 * Turns a window's size and variance into confidence limits, keeping the quantiles in tables
 * indexed by window size. Calling known() first tells whether limits() would still have to compute
 * one.
 */
#include "analysis/variance_limits.h"

#include <cstddef>

#include "analysis/number_format.h"
#include "other/fp_model.h"
#include "probability/chi2_quantile.h"

namespace kelvaron {

namespace {

// np = 3 gives nu = 2 and has limits; np = 2 has none.
bool has_limits(std::int32_t np) { return static_cast<float>(np - 1) >= 2.0f; }

// The quantile of nu for p, computed at its first use.
float quantile(std::vector<std::optional<float>>& cache, std::int32_t np, float nu, float p) {
  // np is at least 3 here because limits() returns early below that; a negative np would convert
  // to a huge index.
  const std::size_t i = static_cast<std::size_t>(np);
  if (i >= cache.size()) cache.resize(i + 1);
  if (!cache[i]) cache[i] = chi2_quantile(nu, p);
  return *cache[i];
}

bool computed(const std::vector<std::optional<float>>& cache, std::int32_t np) {
  const std::size_t i = static_cast<std::size_t>(np);
  return i < cache.size() && cache[i].has_value();
}

}  // namespace

// NaN fails both comparisons and so is refused.
bool alpha_allowed(float alpha) { return alpha > 0.0f && alpha < 1.0f; }

std::string alpha_refusal(float alpha) {
  return "alpha must lie strictly between 0 and 1 when varconf is true, not " + format_header_number(alpha);
}

float variance_limit(float nu, float var, float quantile) {
  return single(fp::div(fp::mul(wide(nu), wide(var)), wide(quantile)));
}

// For example, alpha = 0.05 gives about 0.975 and 0.025, computed in double before narrowing.
LimitQuantiles::LimitQuantiles(float alpha)
    : p_upper_(single(1.0 - wide(alpha) * 0.5)), p_lower_(single(wide(alpha) * 0.5)) {}

bool LimitQuantiles::known(std::int32_t np) const {
  return !has_limits(np) || (computed(upper_, np) && computed(lower_, np));
}

VarianceLimits LimitQuantiles::limits(std::int32_t np, float var) {
  if (!has_limits(np)) return {};
  const float nu = static_cast<float>(np - 1);
  VarianceLimits v;
  v.upper = variance_limit(nu, var, quantile(upper_, np, nu, p_upper_));
  v.lower = variance_limit(nu, var, quantile(lower_, np, nu, p_lower_));
  return v;
}

}  // namespace kelvaron
