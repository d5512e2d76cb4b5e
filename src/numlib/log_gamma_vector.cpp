/*
 * Evaluates ln Gamma for a whole vector by a Lanczos sum held in double, taking every element
 * through one coefficient before the next and rounding to float only at the end.
 */
#include "numlib/log_gamma_vector.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/assertions.h"
#include "base/fp_model.h"
#include "probability/log_gamma_detail.h"

namespace kelvaron {

using namespace lanczos;

std::vector<float> gammln_v(ArrayView<const float> xs) {
  const std::int32_t n = xs.size();
  if (n <= 0) return {};
  logical all_positive = 1;
  // A NaN compares false and clears the flag, just as zero or a negative element does.
  for (std::int32_t i = 1; i <= n; ++i) all_positive &= xs(i) > 0.0f;
  assert1(all_positive, "gammln_v arg");

  const auto count = static_cast<std::size_t>(n);
  std::vector<double> X(count), T(count), S(count), y(count);
  for (std::size_t i = 0; i < count; ++i) {
    X[i] = wide(xs(static_cast<std::int32_t>(i) + 1));
    T[i] = X[i] + kOffset;
    T[i] = (X[i] + kHalf) * std::log(T[i]) - T[i];
    S[i] = kC0;
    y[i] = X[i];
  }
  for (std::size_t k = 0; k < 6; ++k) {
    for (std::size_t i = 0; i < count; ++i) {
      // Raised before the division, so kC[0] is divided by x + 1.
      y[i] = y[i] + 1.0;
      S[i] = S[i] + kC[k] / y[i];
    }
  }
  std::vector<float> res(count);
  for (std::size_t i = 0; i < count; ++i) res[i] = single(T[i] + std::log((S[i] * kScale) / X[i]));
  return res;
}

}  // namespace kelvaron
