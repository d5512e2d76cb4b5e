// Pieces shared by the scalar forms of the incomplete gamma function (here)
// and its vector forms (numlib/incomplete_gamma_vector.cpp), so both perform
// the same operations in the same order.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/fp_model.h"

namespace kelvaron::igamma {

// The passes each method may take (ITMAX).  Exhausting them is a failure
// that callers report; where it happens decides which window sizes stop.
constexpr int kItmax = 100;
// 2^-23, the single-precision machine epsilon (bits 0x34000000), exact.
inline const float kEps = std::bit_cast<float>(std::uint32_t{0x34000000});
// 2^-103 = 2^-126 / eps, the Lentz floor (bits 0x0C000000), exact.
inline const float kFloor = std::bit_cast<float>(std::uint32_t{0x0C000000});
// 2^103 = 1 / floor, the start of the Lentz ratio U (bits 0x73000000), exact.
inline const float kUStart = std::bit_cast<float>(std::uint32_t{0x73000000});
// The largest exponent whose exponential is taken as exactly 0:
// -88.02899932861328 (bits 0xC2B00ED9), the float nearest -88.029, which is
// ln 2^-127 = -88.0296919... cut to three decimals.  So prefactors below
// e^-88.029 = 5.8815e-39, just above 2^-127 = 5.8775e-39 (half the smallest
// normal float), count as 0.
inline const float kExpFloor = std::bit_cast<float>(std::uint32_t{0xC2B00ED9});

// Exponent of the prefactor, (a ln x - x) - ln Gamma(a), rounded to single.
inline float prefactor_exponent(float a, float x, float g) {
  return single((wide(a) * std::log(wide(x)) - wide(x)) - wide(g));
}

// exp of the rounded exponent, in double, flushed to 0 at the floor.
inline double prefactor(float e) { return e <= kExpFloor ? 0.0 : std::exp(wide(e)); }

// Start of the series: p = a, s = t = 1/a.
inline void series_start(float a, float& p, float& s, float& t) {
  p = a;
  s = single(1.0 / wide(a));
  t = s;
}

// One pass of the series: p, t, s updated in place; true when converged.
inline bool series_pass(float x, float& p, float& t, float& s) {
  p = single(wide(p) + 1.0);
  t = single((wide(t) * wide(x)) / wide(p));
  s = single(wide(s) + wide(t));
  return std::fabs(wide(t)) < std::fabs(wide(s)) * wide(kEps);
}

// Start of the continued fraction.
inline void fraction_start(float a, float x, float& B, float& U, float& V, float& H) {
  B = single((1.0 + wide(x)) - wide(a));
  U = kUStart;
  V = single(1.0 / wide(B));
  H = V;
}

// Pass i of the continued fraction; true when converged.
inline bool fraction_pass(float a, std::int32_t i, float& B, float& U, float& V, float& H) {
  const double di = static_cast<double>(i);
  const float A = single(-((di - wide(a)) * di));
  B = single(wide(B) + 2.0);
  V = single(wide(A) * wide(V) + wide(B));
  if (std::fabs(V) < kFloor) V = kFloor;
  U = single(wide(B) + wide(A) / wide(U));
  if (std::fabs(U) < kFloor) U = kFloor;
  V = single(1.0 / wide(V));
  const float delta = single(wide(U) * wide(V));
  H = single(wide(H) * wide(delta));
  return std::fabs(wide(delta) - 1.0) <= wide(kEps);
}

}  // namespace kelvaron::igamma
