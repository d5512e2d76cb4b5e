#include "numlib/incomplete_gamma_vector.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/assertions.h"
#include "base/fp_model.h"
#include "numlib/log_gamma_vector.h"
#include "probability/incomplete_gamma_detail.h"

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

namespace {

// The two vector methods differ only in their state, their start, their
// pass, how the sum meets the prefactor, and their texts; vector_form holds
// the rest once, so the two keep the same order of work.
struct SeriesMethod {
  static constexpr std::string_view tag = "gser_v";
  static constexpr std::string_view limit_text = "a too large, ITMAX too small in gser_v";
  static constexpr std::string_view gln_text = "gser: Not enough space for gln";
  static constexpr float at_zero = 0.0f;
  struct State {
    float p, s, t;
  };
  static void start(float a, float, State& st) { series_start(a, st.p, st.s, st.t); }
  static bool pass(float, float x, std::int32_t, State& st) { return series_pass(x, st.p, st.t, st.s); }
  static float finish(const State& st, double pre) { return single(wide(st.s) * pre); }
};

struct FractionMethod {
  static constexpr std::string_view tag = "gcf_v";
  static constexpr std::string_view limit_text = "a too large, ITMAX too small in gcf_v";
  static constexpr std::string_view gln_text = "gcf: Not enough space for gln";
  static constexpr float at_zero = 1.0f;
  struct State {
    float B, U, V, H;
  };
  static void start(float a, float x, State& st) { fraction_start(a, x, st.B, st.U, st.V, st.H); }
  static bool pass(float a, float, std::int32_t i, State& st) { return fraction_pass(a, i, st.B, st.U, st.V, st.H); }
  static float finish(const State& st, double pre) { return single(pre * wide(st.H)); }
};

template <class Method>
std::vector<float> vector_form(ArrayView<const float> a, ArrayView<const float> x,
                               std::optional<ArrayView<float>> gln) {
  const std::int32_t n = assert_eq2(a.size(), x.size(), Method::tag);
  const auto count = static_cast<std::size_t>(n);
  std::vector<float> res(count);
  std::vector<typename Method::State> state(count);
  std::vector<logical> zero(count), done(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::int32_t>(i) + 1;
    zero[i] = x(k) == 0.0f;
    done[i] = zero[i];
    if (zero[i]) {
      res[i] = Method::at_zero;
    } else {
      Method::start(a(k), x(k), state[i]);
    }
  }
  const bool all_done = run_passes(done, [&](std::size_t i, std::int32_t pass) {
    const auto k = static_cast<std::int32_t>(i) + 1;
    return Method::pass(a(k), x(k), pass, state[i]);
  });
  if (!all_done) nrerror(Method::limit_text);

  const std::vector<float> g = log_gamma_of(a, gln, Method::gln_text);
  for (std::size_t i = 0; i < count; ++i) {
    if (zero[i]) continue;
    const auto k = static_cast<std::int32_t>(i) + 1;
    res[i] = Method::finish(state[i], prefactor(prefactor_exponent(a(k), x(k), g[i])));
  }
  store_gln(g, gln);
  return res;
}

}  // namespace

std::vector<float> gser_v(ArrayView<const float> a, ArrayView<const float> x, std::optional<ArrayView<float>> gln) {
  return vector_form<SeriesMethod>(a, x, gln);
}

std::vector<float> gcf_v(ArrayView<const float> a, ArrayView<const float> x, std::optional<ArrayView<float>> gln) {
  return vector_form<FractionMethod>(a, x, gln);
}

}  // namespace kelvaron
