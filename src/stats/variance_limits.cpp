/*
 * Turns window sizes and variances into confidence limits. LimitQuantiles keeps one pair of
 * quantiles per np, filled on first use from the default-alpha table or else by
 * chi2_limit_quantiles, and limits_of scales that pair by nu var. The column form of window_limits
 * cuts the windows into contiguous ranges, each with its own LimitQuantiles, so the cache needs no
 * lock and no two parts write the same row.
 */
#include "stats/variance_limits.h"

#include <algorithm>
#include <cstddef>

#include "base/fp_model.h"
#include "common/thread_budget.h"
#include "probability/chi2_accurate.h"
#include "probability/chi2_quantile.h"
#include "stats/limits_table.h"

namespace kelvaron {

namespace {

// np = 3 gives 2 and passes. A zero or negative np fails, which keeps it from being used as a
// vector index below.
bool has_limits(std::int32_t np) { return static_cast<float>(np - 1) >= 2.0f; }

}  // namespace

float variance_limit(float nu, float var, double quantile) {
  return single(fp::div(fp::mul(wide(nu), wide(var)), quantile));
}

Chi2LimitQuantiles chi2_limit_quantiles(float nu, float alpha) {
  if (alpha >= kBisectionAlphaFloor) {
    // The upper limit's quantile first, as the bisection has always been asked.
    const Chi2Search upper = chi2_quantile_checked(nu, single(1.0 - wide(alpha) * 0.5));
    if (upper.failure == Chi2Failure::none) {
      const Chi2Search lower = chi2_quantile_checked(nu, single(wide(alpha) * 0.5));
      if (lower.failure == Chi2Failure::none) return {wide(upper.x), wide(lower.x)};
    }
  }
  const double tail = wide(alpha) * 0.5;
  // The upper limit divides by the smaller quantile: at alpha = 0.05 it takes the tails (0.025,
  // 0.975), the lower limit (0.975, 0.025).
  return {chi2_quantile_accurate(wide(nu), tail, 1.0 - tail), chi2_quantile_accurate(wide(nu), 1.0 - tail, tail)};
}

LimitQuantiles::LimitQuantiles(float alpha) : alpha_(alpha) {}

bool LimitQuantiles::known(std::int32_t np) const {
  const std::size_t i = static_cast<std::size_t>(np);
  return !has_limits(np) || (i < quantiles_.size() && quantiles_[i].upper != kNotYet) ||
         default_alpha_limits(np, alpha_).has_value();
}

VarianceLimits limits_of(std::int32_t np, float var, const Chi2LimitQuantiles& q) {
  const float nu = static_cast<float>(np - 1);
  VarianceLimits v;
  v.upper = variance_limit(nu, var, q.upper);
  v.lower = variance_limit(nu, var, q.lower);
  return v;
}

const Chi2LimitQuantiles* LimitQuantiles::quantiles(std::int32_t np) {
  if (!has_limits(np)) return nullptr;
  const std::size_t i = static_cast<std::size_t>(np);
  // Growing may move the entries, so without reserve() a pointer returned earlier can dangle.
  if (i >= quantiles_.size()) quantiles_.resize(i + 1, Chi2LimitQuantiles{kNotYet, kNotYet});
  Chi2LimitQuantiles& q = quantiles_[i];
  // Testing upper alone is enough, as both quantiles are stored together.
  if (q.upper == kNotYet) {
    const std::optional<Chi2LimitQuantiles> tabled = default_alpha_limits(np, alpha_);
    q = tabled ? *tabled : chi2_limit_quantiles(static_cast<float>(np - 1), alpha_);
  }
  return &q;
}

VarianceLimits LimitQuantiles::limits(std::int32_t np, float var) {
  const Chi2LimitQuantiles* q = quantiles(np);
  return q == nullptr ? VarianceLimits{} : limits_of(np, var, *q);
}

void LimitQuantiles::reserve(std::int32_t np_max) {
  // One more than np_max because np itself is the index. Only capacity grows, so known() answers
  // as before.
  if (np_max > 0) quantiles_.reserve(static_cast<std::size_t>(np_max) + 1);
}

LimitColumns window_limits(const WindowTable& table, float alpha, double npmin) {
  LimitColumns columns;
  const std::size_t nwin = static_cast<std::size_t>(table.nwin);
  columns.lower.resize(nwin);
  columns.upper.resize(nwin);
  // Parts of at least kLimitsPart windows side by side, each with
  // quantiles of its own: a quantile is a pure function of the window's
  // size and alpha, so every part finds the same.
  constexpr std::size_t kLimitsPart = std::size_t{1} << 16;
  // 200000 windows give 3 parts if three threads are allowed; fewer than 65536, even none, give 1.
  const std::size_t parts = std::clamp<std::size_t>(nwin / kLimitsPart, 1, std::max(1u, run_threads()));
  const auto part = [&](std::size_t p) {
    LimitQuantiles quantiles(alpha);
    // Neighbouring parts share a bound, so each window falls in exactly one: 200000 in 3 parts
    // splits at 66666 and 133333.
    for (std::size_t k = nwin * p / parts; k < nwin * (p + 1) / parts; ++k) {
      const std::int32_t np = table.np[k];
      const VarianceLimits v = static_cast<double>(np) < npmin ? VarianceLimits{} : quantiles.limits(np, table.var[k]);
      columns.lower[k] = v.lower;
      columns.upper[k] = v.upper;
    }
  };
  if (parts == 1) {
    part(0);
  } else {
    run_parts(parts, part);
  }
  return columns;
}

}  // namespace kelvaron
