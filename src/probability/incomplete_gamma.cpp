#include "probability/incomplete_gamma.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "other/assertions.h"
#include "other/fp_model.h"
#include "probability/incomplete_gamma_detail.h"
#include "probability/log_gamma.h"

namespace kelvaron {

using namespace igamma;

namespace {

// ln Gamma(a_i) for every element, after the check of gln's size.
std::vector<float> log_gamma_of(ArrayView<const float> a, std::optional<ArrayView<float>> gln,
                                std::string_view short_gln) {
  if (gln && gln->size() < a.size()) nrerror(short_gln);
  return gammln_v(a);
}

// gln is written after the last read of a and x, so a gln that overlaps them
// cannot change the results; the results use the values gln receives.
void store_gln(const std::vector<float>& g, std::optional<ArrayView<float>> gln) {
  if (!gln) return;
  for (std::size_t i = 0; i < g.size(); ++i) (*gln)(static_cast<std::int32_t>(i) + 1) = g[i];
}

// Passes 1 .. ITMAX over the elements not yet done: each takes pass(i, k),
// the scalar loop body, and is done when it reports convergence.  Stops
// after the first pass that leaves every element done; false when the
// passes ran out first.
template <class Pass>
bool run_passes(std::vector<logical>& done, Pass pass) {
  for (std::int32_t k = 1; k <= kItmax; ++k) {
    bool all_done = true;
    for (std::size_t i = 0; i < done.size(); ++i) {
      if (done[i]) continue;
      done[i] = pass(i, k);
      if (!done[i]) all_done = false;
    }
    if (all_done) return true;
  }
  return std::find(done.begin(), done.end(), 0) == done.end();
}

}  // namespace

float gammp_s(float a, float x) {
  // Ordered comparisons: a NaN fails either one, x = -0 passes.
  assert2(x >= 0.0f, a > 0.0f, "gammp_s args");
  // a + 1 is formed in double and not rounded.
  if (wide(x) < wide(a) + 1.0) return gser_s(a, x);
  return single(1.0 - wide(gcf_s(a, x)));
}

float gser_s(float a, float x, float* gln) {
  if (x == 0.0f) return 0.0f;
  float p, s, t;
  series_start(a, p, s, t);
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

std::vector<float> gammp_v(ArrayView<const float> a, ArrayView<const float> x) {
  const std::int32_t n = assert_eq2(a.size(), x.size(), "gammp_v");
  logical x_ok = 1;
  logical a_ok = 1;
  for (std::int32_t i = 1; i <= n; ++i) {
    x_ok &= x(i) >= 0.0f;
    a_ok &= a(i) > 0.0f;
  }
  assert2(x_ok, a_ok, "gammp_v args");

  const auto count = static_cast<std::size_t>(n);
  std::vector<logical> series(count);
  std::vector<float> x_series(count), x_fraction(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::int32_t>(i) + 1;
    series[i] = wide(x(k)) < wide(a(k)) + 1.0;
    x_series[i] = series[i] ? x(k) : 0.0f;
    x_fraction[i] = series[i] ? 0.0f : x(k);
  }
  std::vector<float> res = gser_v(a, view(std::as_const(x_series)));
  const std::vector<float> q = gcf_v(a, view(std::as_const(x_fraction)));
  for (std::size_t i = 0; i < count; ++i)
    if (!series[i]) res[i] = single(1.0 - wide(q[i]));
  return res;
}

std::vector<float> gser_v(ArrayView<const float> a, ArrayView<const float> x, std::optional<ArrayView<float>> gln) {
  const std::int32_t n = assert_eq2(a.size(), x.size(), "gser_v");
  const auto count = static_cast<std::size_t>(n);
  std::vector<float> res(count);
  std::vector<float> p(count), s(count), t(count);
  std::vector<logical> zero(count), done(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::int32_t>(i) + 1;
    zero[i] = x(k) == 0.0f;
    done[i] = zero[i];
    if (zero[i]) {
      res[i] = 0.0f;
    } else {
      series_start(a(k), p[i], s[i], t[i]);
    }
  }
  const bool all_done = run_passes(done, [&](std::size_t i, std::int32_t) {
    return series_pass(x(static_cast<std::int32_t>(i) + 1), p[i], t[i], s[i]);
  });
  if (!all_done) nrerror("a too large, ITMAX too small in gser_v");

  const std::vector<float> g = log_gamma_of(a, gln, "gser: Not enough space for gln");
  for (std::size_t i = 0; i < count; ++i) {
    if (zero[i]) continue;
    const auto k = static_cast<std::int32_t>(i) + 1;
    res[i] = single(wide(s[i]) * prefactor(prefactor_exponent(a(k), x(k), g[i])));
  }
  store_gln(g, gln);
  return res;
}

std::vector<float> gcf_v(ArrayView<const float> a, ArrayView<const float> x, std::optional<ArrayView<float>> gln) {
  const std::int32_t n = assert_eq2(a.size(), x.size(), "gcf_v");
  const auto count = static_cast<std::size_t>(n);
  std::vector<float> res(count);
  std::vector<float> B(count), U(count), V(count), H(count);
  std::vector<logical> zero(count), done(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::int32_t>(i) + 1;
    zero[i] = x(k) == 0.0f;
    done[i] = zero[i];
    if (zero[i]) {
      res[i] = 1.0f;
    } else {
      fraction_start(a(k), x(k), B[i], U[i], V[i], H[i]);
    }
  }
  const bool all_done = run_passes(done, [&](std::size_t i, std::int32_t pass) {
    return fraction_pass(a(static_cast<std::int32_t>(i) + 1), pass, B[i], U[i], V[i], H[i]);
  });
  if (!all_done) nrerror("a too large, ITMAX too small in gcf_v");

  const std::vector<float> g = log_gamma_of(a, gln, "gcf: Not enough space for gln");
  for (std::size_t i = 0; i < count; ++i) {
    if (zero[i]) continue;
    const auto k = static_cast<std::int32_t>(i) + 1;
    res[i] = single(prefactor(prefactor_exponent(a(k), x(k), g[i])) * wide(H[i]));
  }
  store_gln(g, gln);
  return res;
}

}  // namespace kelvaron
