// Seeded random numbers for the randomized tests and the benchmark's series,
// defined here down to the bit, so that a seed gives the same numbers on every
// platform and standard library.  The std:: distributions are not defined so
// (each library has its own normal, gamma and uniform_real algorithm, and
// std::shuffle its own use of the generator), and neither are the C library's
// log and exp to the last bit; so the distributions below use only +, -, *, /
// and sqrt, which IEEE 754 rounds correctly, and the exact frexp and ldexp
// (with -ffp-contract=off, as everything here is built).
//
// Random offers the raw 64-bit words of SplitMix64 (rng()), and on them:
//   uniform()      [0, 1), multiples of 2^-53
//   below(n)       0 .. n-1 (n > 0), the word modulo n: the bias, below
//                  n / 2^64, does not matter for test data
//   normal(m, s)   Marsaglia's polar method, the second value of each pair
//                  kept for the next call
//   gamma(k, th)   Marsaglia and Tsang's method (shape k, scale th; mean
//                  k th); for k < 1 from shape k + 1 times u^(1/k)
//   shuffle(v)     Fisher and Yates, from the back
// It has no result_type, min or max on purpose: a std:: distribution cannot
// be handed one by mistake.
//
// References: G. Marsaglia and T. A. Bray, "A convenient method for
// generating normal variables", SIAM Review 6 (1964) 260-264; G. Marsaglia
// and W. W. Tsang, "A simple method for generating gamma variables", ACM
// Trans. Math. Software 26 (2000) 363-372.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "support/splitmix64.h"

namespace kelvaron::test {

// ln x for finite x > 0, to within a few units of 1e-16 of x's logarithm:
// x = m 2^e with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh z with
// z = (m - 1) / (m + 1), |z| < 0.1716, by 16 terms of its series (the next
// would be below 1e-26).
inline double exact_ops_log(double x) {
  const double ln2 = std::bit_cast<double>(std::uint64_t{0x3FE62E42FEFA39EF});        // 0.6931471805599453
  const double sqrt_half = std::bit_cast<double>(std::uint64_t{0x3FE6A09E667F3BCD});  // 0.7071067811865476
  int e = 0;
  double m = std::frexp(x, &e);  // exact, m in [0.5, 1)
  if (m < sqrt_half) {
    m = m * 2.0;
    --e;
  }
  const double z = (m - 1.0) / (m + 1.0);
  const double z2 = z * z;
  // Horner from the smallest term: z (1 + z^2/3 + z^4/5 + ...).
  double sum = 0.0;
  for (int k = 31; k >= 1; k -= 2) sum = sum * z2 + 1.0 / k;
  return 2.0 * z * sum + static_cast<double>(e) * ln2;
}

// e^x, relative error about 1e-13 (x - k ln 2 loses k ulp of ln 2): 0 below
// -746, +Inf above 710; e^x = 2^k e^r with k the integer nearest x / ln 2,
// |r| <= 0.35, e^r by 20 terms of its series.
inline double exact_ops_exp(double x) {
  const double ln2 = std::bit_cast<double>(std::uint64_t{0x3FE62E42FEFA39EF});  // 0.6931471805599453
  if (x < -746.0) return 0.0;
  if (x > 710.0) return std::numeric_limits<double>::infinity();
  const double k = std::round(x / ln2);
  const double r = x - k * ln2;
  double p = 1.0;
  for (int n = 20; n >= 1; --n) p = 1.0 + p * r / n;
  return std::ldexp(p, static_cast<int>(k));
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : bits_{seed} {}

  std::uint64_t operator()() { return bits_.next(); }

  double uniform() { return static_cast<double>(bits_.next() >> 11) * 0x1p-53; }

  std::uint64_t below(std::uint64_t n) { return bits_.next() % n; }

  double normal(double mean = 0.0, double sd = 1.0) {
    if (has_spare_) {
      has_spare_ = false;
      return mean + sd * spare_;
    }
    double u, v, s;
    do {
      u = 2.0 * uniform() - 1.0;
      v = 2.0 * uniform() - 1.0;
      s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * exact_ops_log(s) / s);
    spare_ = v * f;
    has_spare_ = true;
    return mean + sd * (u * f);
  }

  double gamma(double shape, double scale = 1.0) {
    if (shape < 1.0) {
      // uniform_open() > 0: its logarithm is finite.
      const double g = gamma(shape + 1.0, scale);
      return g * exact_ops_exp(exact_ops_log(uniform_open()) / shape);
    }
    const double d = shape - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
      double x, v;
      do {
        x = normal();
        v = 1.0 + c * x;
      } while (v <= 0.0);
      v = v * v * v;
      const double u = uniform_open();
      const double x2 = x * x;
      if (u < 1.0 - 0.0331 * x2 * x2) return d * v * scale;
      if (exact_ops_log(u) < 0.5 * x2 + d * (1.0 - v + exact_ops_log(v))) return d * v * scale;
    }
  }

  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<std::size_t>(below(i))]);
  }

 private:
  // (0, 1): the midpoints of the 2^52 steps of 2^-52.
  double uniform_open() { return (static_cast<double>(bits_.next() >> 12) + 0.5) * 0x1p-52; }

  SplitMix64 bits_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

}  // namespace kelvaron::test
