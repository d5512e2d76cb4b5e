#include "probability/log_gamma.h"

#include <cmath>
#include <cstddef>

#include "base/assertions.h"
#include "base/fp_model.h"
#include "probability/log_gamma_detail.h"

namespace kelvaron {

using namespace lanczos;

float gammln_s(float x) {
  assert1(x > 0.0f, "gammln_s arg");
  const double X = wide(x);
  double T = X + kOffset;
  T = (X + kHalf) * std::log(T) - T;
  // The six terms are summed from zero and c0 is added last; the vector form
  // starts from c0, which can change the last bits.  The denominators
  // x + 1 .. x + 6 are a running sum in double, each one the last plus 1.
  double U = 0.0;
  double y = X + 1.0;
  for (std::size_t k = 0; k < 6; ++k) {
    U = U + kC[k] / y;
    y = y + 1.0;
  }
  const double S = U + kC0;
  const double R = T + std::log((S * kScale) / X);
  return single(R);
}

}  // namespace kelvaron
