#include "probability/log_gamma.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "base/assertions.h"
#include "base/fp_model.h"

namespace kelvaron {

namespace {

constexpr double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// The constants are taken bit for bit; the decimal values are for reading.
const double kHalf = from_bits(0x3FE0000000000000);      // 0.5
const double kOffset = from_bits(0x4016000000000000);    // 5.5
const double kC0 = from_bits(0x3FF00000000D0EC7);        // 1.000000000190015
const std::array<double, 6> kC = {
    from_bits(0x40530B869F76170A),  //  76.18009172947146
    from_bits(0xC055A0572B143656),  // -86.50532032941678
    from_bits(0x4038039BF13B4CC6),  //  24.01409824083091
    from_bits(0xBFF3B5348DCDCC8C),  //  -1.231739572450155
    from_bits(0x3F53CD7319EC12D8),  //   0.001208650973866179
    from_bits(0xBED6A1181C0E9888),  //  -5.395239384953e-06
};
// One unit in the last place above the double nearest sqrt(2 pi)
// (0x40040D931FF62705); the stored value, not a computed root, is the one
// the results depend on.
const double kScale = from_bits(0x40040D931FF62706);  // 2.5066282746310007

}  // namespace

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

std::vector<float> gammln_v(ArrayView<const float> xs) {
  const std::int32_t n = xs.size();
  if (n <= 0) return {};
  logical all_positive = 1;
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
      y[i] = y[i] + 1.0;
      S[i] = S[i] + kC[k] / y[i];
    }
  }
  std::vector<float> res(count);
  for (std::size_t i = 0; i < count; ++i) res[i] = single(T[i] + std::log((S[i] * kScale) / X[i]));
  return res;
}

}  // namespace kelvaron
