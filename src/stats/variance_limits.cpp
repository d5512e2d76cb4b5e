#include "stats/variance_limits.h"

#include <cstddef>

#include "base/fp_model.h"
#include "stats/limits_table.h"

namespace kelvaron {

namespace {

bool has_limits(std::int32_t np) { return static_cast<float>(np - 1) >= 2.0f; }

}  // namespace

float variance_limit(float nu, float var, double quantile) {
  return single(fp::div(fp::mul(wide(nu), wide(var)), quantile));
}

LimitQuantiles::LimitQuantiles(float alpha) : alpha_(alpha) {}

bool LimitQuantiles::known(std::int32_t np) const {
  const std::size_t i = static_cast<std::size_t>(np);
  return !has_limits(np) || (i < quantiles_.size() && quantiles_[i].has_value()) ||
         default_alpha_limits(np, alpha_).has_value();
}

VarianceLimits LimitQuantiles::limits(std::int32_t np, float var) {
  if (!has_limits(np)) return {};
  const float nu = static_cast<float>(np - 1);
  VarianceLimits v;
  const std::size_t i = static_cast<std::size_t>(np);
  if (i >= quantiles_.size()) quantiles_.resize(i + 1);
  if (!quantiles_[i]) quantiles_[i] = default_alpha_limits(np, alpha_);
  if (!quantiles_[i]) quantiles_[i] = chi2_limit_quantiles(nu, alpha_);
  v.upper = variance_limit(nu, var, quantiles_[i]->upper);
  v.lower = variance_limit(nu, var, quantiles_[i]->lower);
  return v;
}

}  // namespace kelvaron
