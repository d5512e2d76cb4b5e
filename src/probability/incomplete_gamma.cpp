#include "probability/incomplete_gamma.h"

#include "other/assertions.h"
#include "other/fp_model.h"
#include "probability/incomplete_gamma_detail.h"
#include "probability/log_gamma.h"

namespace kelvaron {

using namespace igamma;

float gammp_s(float a, float x) {
  // Ordered comparisons: a NaN fails either one, x = -0 passes.
  assert2(x >= 0.0f, a > 0.0f, "gammp_s args");
  // a + 1 is formed in double and not rounded.
  if (wide(x) < wide(a) + 1.0) return gser_s(a, x);
  return single(1.0 - wide(gcf_s(a, x)));
}

float gser_s(float a, float x, float* gln) {
  if (x == 0.0f) return 0.0f;
  float p = a;
  float s = single(1.0 / wide(a));
  float t = s;
  bool converged = false;
  for (int n = 1; n <= kItmax && !converged; ++n) converged = series_pass(x, p, t, s);
  if (!converged) nrerror("a too large, ITMAX too small in gser_s");
  const float g = gammln_s(a);
  if (gln != nullptr) *gln = g;
  return single(wide(s) * prefactor(prefactor_exponent(a, x, g)));
}

float gcf_s(float a, float x, float* gln) {
  if (x == 0.0f) return 1.0f;
  float B, U, V, H;
  fraction_start(a, x, B, U, V, H);
  bool converged = false;
  for (std::int32_t i = 1; i <= kItmax && !converged; ++i) converged = fraction_pass(a, i, B, U, V, H);
  if (!converged) nrerror("a too large, ITMAX too small in gcf_s");
  const float g = gammln_s(a);
  if (gln != nullptr) *gln = g;
  return single(prefactor(prefactor_exponent(a, x, g)) * wide(H));
}

}  // namespace kelvaron
