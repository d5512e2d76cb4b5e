// Series holding constructed critical windows: windows whose exact mean and
// index-order mean round to different singles, with the index order's error
// about half the rounding test's bound, so that any weakening of the bound
// (or of the count of roundings) turns a refusal into a wrong result.  Used
// by tests/stats/window_critical_test.cpp and fuzz/window_fuzzer.cpp.
//
// The window is [B, d, ..., d] of m points, B in [2^30, 2^31) and d = 2^-23,
// half an ulp of B in double: every addition of the index order ties back to
// B (B's double significand is even), so its sum is B while the exact one is
// B + (m - 1) d.  B is solved so that a single-precision midpoint M lies at
// M m = B + D d, D = k 2^(eM - 1) for M in [2^eM, 2^(eM + 1)): the index-order
// mean fl(B / m) is below M and the exact one above it.  M = mid 2^(eM - 24)
// with mid odd, so M m - B = D d needs mid m = k (mod 2^(31 - eM)).
//
// Every other window is one point: the points after B have times falling
// below B's and rising by 1 (tseg is 0.5), so window B keeps them all and each
// of them keeps only itself.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/records.h"

namespace kelvaron::critical {

constexpr float kTseg = 0.5f;
constexpr float kD = 0x1p-23f;

// B for a window of m points (m odd), the midpoint in [2^eM, 2^(eM + 1)) at
// k 2^(eM - 1) units of d above B (k odd, k 2^(eM - 1) < m - 1); 0 where no
// B in [2^30, 2^31) fits.
inline float critical_b(std::uint64_t m, int e_m, std::uint64_t k) {
  const int bits = 31 - e_m;
  const std::uint64_t modulus = std::uint64_t{1} << bits;
  std::uint64_t inverse = 1;  // m^-1 modulo 2^bits, by Newton's iteration
  for (int i = 0; i < 6; ++i) inverse = inverse * (2 - m * inverse) % modulus;
  const std::uint64_t r = k * inverse % modulus;
  // The least mid = r (mod 2^bits) with mid >= 2^24 and B >= 2^30.
  std::uint64_t lowest = std::uint64_t{1} << 24;
  const std::uint64_t for_b = ((std::uint64_t{1} << (23 + bits)) + k + m - 1) / m;
  if (for_b > lowest) lowest = for_b;
  const std::uint64_t mid = r + (lowest > r ? (lowest - r + modulus - 1) / modulus * modulus : 0);
  if (mid >= (std::uint64_t{1} << 25)) return 0.0f;
  const std::uint64_t beta = (mid * m - k) >> bits;
  if (beta < (std::uint64_t{1} << 23) || beta >= (std::uint64_t{1} << 24)) return 0.0f;
  return std::ldexp(static_cast<float>(beta), 7);
}

// Appends a critical window of m points with first value b, its start at
// time `start` (the followers at start - m + 1 .. start - 1); with
// `nan_before`, a point whose value is a NaN comes first, in the same batch
// of sixteen windows, so that the batch takes the sliding sums.  Returns the
// index of the critical window.
inline std::size_t append_critical(SeriesStore& s, float b, std::size_t m, float start, bool nan_before) {
  // Fillers of one-point windows, so that the window starts at 1 mod 16.
  while (s.t.size() % 16 != (nan_before ? 0 : 1)) {
    s.t.push_back(start - static_cast<float>(m) - 1024.0f + static_cast<float>(s.t.size() % 16));
    s.x.push_back(kD);
  }
  if (nan_before) {
    s.t.push_back(start - static_cast<float>(m) - 256.0f);
    s.x.push_back(std::numeric_limits<float>::quiet_NaN());
  }
  const std::size_t k = s.t.size();
  s.t.push_back(start);
  s.x.push_back(b);
  for (std::size_t i = 1; i < m; ++i) {
    s.t.push_back(start - static_cast<float>(m) + static_cast<float>(i));
    s.x.push_back(kD);
  }
  return k;
}

// Two points far beyond, so that the last block's windows are stored.
inline void finish_series(SeriesStore& s) {
  const float end = s.t.empty() ? 0.0f : s.t[s.t.size() - 1] + 0x1p20f;
  s.t.push_back(end);
  s.x.push_back(kD);
  s.t.push_back(end + 0x1p20f);
  s.x.push_back(kD);
  s.npts = static_cast<std::int32_t>(s.t.size());
}

}  // namespace kelvaron::critical
