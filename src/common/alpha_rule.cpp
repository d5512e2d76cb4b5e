/*
 * Builds the texts about a refused or doubtful alpha and returns them; alpha_refusal tests nothing
 * itself, so its caller must have checked.
 */
#include "common/alpha_rule.h"

#include <cstdio>

#include "base/fp_model.h"
#include "common/header_number.h"

namespace kelvaron {

namespace {

std::string shown(double v) {
  char buffer[32];
  // Four digits hide the float's widening error: 0.95f leaves a level of about 0.050000012, shown
  // as 0.05.
  std::snprintf(buffer, sizeof buffer, "%.4g", v);
  return buffer;
}

}  // namespace

std::string alpha_refusal(float alpha, std::string_view flag) {
  return "alpha must lie strictly between 0 and 1 when " + std::string(flag) + " is true, not " +
         format_header_number(alpha);
}

std::string alpha_level_warning(float alpha, std::string_view written) {
  // Negated so that a NaN gets no warning either.
  if (!(alpha > 0.5f)) return {};
  const double level = fp::sub(1.0, wide(alpha));
  return "alpha = " + std::string(written) + " is the significance level: it gives " + shown(fp::mul(100.0, level)) +
         " % limits for the variance (" + shown(fp::mul(100.0, wide(alpha))) + " % limits are alpha = " + shown(level) +
         ")";
}

}  // namespace kelvaron
