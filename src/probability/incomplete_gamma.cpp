#include "probability/incomplete_gamma.h"

#include <string_view>

#include "base/assertions.h"
#include "base/fp_model.h"
#include "probability/incomplete_gamma_detail.h"
#include "probability/log_gamma.h"

namespace kelvaron {

using namespace igamma;

namespace {

// ln Gamma(a), from `memo` when a search has computed it for this a before.
float log_gamma_once(float a, std::optional<float>* memo) {
  if (memo == nullptr) return gammln_s(a);
  if (!*memo) *memo = gammln_s(a);
  return **memo;
}

// The scalar series and continued fraction; nullopt when ITMAX passes end
// before convergence, in which case ln Gamma(a) is not computed and gln is
// left alone.
std::optional<float> series_checked(float a, float x, float* gln, std::optional<float>* memo = nullptr) {
  if (x == 0.0f) return 0.0f;
  float p, s, t;
  series_start(a, p, s, t);
  bool converged = false;
  for (int n = 1; n <= kItmax && !converged; ++n) converged = series_pass(x, p, t, s);
  if (!converged) return std::nullopt;
  const float g = log_gamma_once(a, memo);
  if (gln != nullptr) *gln = g;
  return single(wide(s) * prefactor(prefactor_exponent(a, x, g)));
}

std::optional<float> fraction_checked(float a, float x, float* gln, std::optional<float>* memo = nullptr) {
  if (x == 0.0f) return 1.0f;
  float B, U, V, H;
  fraction_start(a, x, B, U, V, H);
  bool converged = false;
  for (std::int32_t i = 1; i <= kItmax && !converged; ++i) converged = fraction_pass(a, i, B, U, V, H);
  if (!converged) return std::nullopt;
  const float g = log_gamma_once(a, memo);
  if (gln != nullptr) *gln = g;
  return single(prefactor(prefactor_exponent(a, x, g)) * wide(H));
}

}  // namespace

namespace {

GammaValue gammp_with(float a, float x, std::optional<float>* memo) {
  // Ordered comparisons: a NaN fails either one, x = -0 passes.
  assert2(x >= 0.0f, a > 0.0f, "gammp_s args");
  // a + 1 is formed in double and not rounded.
  if (wide(x) < wide(a) + 1.0) {
    const std::optional<float> p = series_checked(a, x, nullptr, memo);
    if (!p) return {0.0f, GammaLimit::series};
    return {*p, GammaLimit::none};
  }
  const std::optional<float> q = fraction_checked(a, x, nullptr, memo);
  if (!q) return {0.0f, GammaLimit::fraction};
  return {single(1.0 - wide(*q)), GammaLimit::none};
}

}  // namespace

GammaValue gammp_checked(float a, float x) { return gammp_with(a, x, nullptr); }

GammaValue gammp_checked(float a, float x, std::optional<float>& gln) { return gammp_with(a, x, &gln); }

std::string_view gamma_limit_text(GammaLimit limit) {
  switch (limit) {
    case GammaLimit::series: return "a too large, ITMAX too small in gser_s";
    case GammaLimit::fraction: return "a too large, ITMAX too small in gcf_s";
    case GammaLimit::none: break;
  }
  return {};
}

float gammp_s(float a, float x) {
  const GammaValue r = gammp_checked(a, x);
  if (r.limit != GammaLimit::none) nrerror(gamma_limit_text(r.limit));
  return r.value;
}

float gser_s(float a, float x, float* gln) {
  const std::optional<float> p = series_checked(a, x, gln);
  if (!p) nrerror(gamma_limit_text(GammaLimit::series));
  return *p;
}

float gcf_s(float a, float x, float* gln) {
  const std::optional<float> q = fraction_checked(a, x, gln);
  if (!q) nrerror(gamma_limit_text(GammaLimit::fraction));
  return *q;
}

}  // namespace kelvaron
