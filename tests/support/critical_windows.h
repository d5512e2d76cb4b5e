// Series holding constructed critical windows: windows whose exact mean and
// index-order mean round to different singles, with the index order's error
// about half the rounding test's bound, so that any weakening of the bound
// (or of the count of roundings) turns a refusal into a wrong result.  Used
// by tests/stats/window_critical_test.cpp and fuzz/critical_window_fuzzer.cpp.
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

#include <vector>

#include "base/fp_model.h"
#include "common/records.h"
#include "stats/window_exact.h"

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

// The variance.  The same windows [B, d, ..., d], B in [2^eB, 2^(eB + 1))
// for eB = 29 or 30 (d a quarter or half an ulp of B: the sum still stays
// at B), searched for those whose mean is decided and whose variance is
// critical: the index order adds m - 1 equal squares q to (B - c)^2, each
// addition rounding by the same fraction of an ulp, so its error is close to
// (m - 1) ulp / 2 and about half the bound of m + 2 roundings; the search
// keeps the windows where a single midpoint of the variance lies between the
// index-order value and the interval a count of m / 8 roundings would give.
// The index order's sum is found in closed form (the partial sums stay in
// one binade; ties are skipped), the exact SS in integers on the grid of d.
struct VarianceWindow {
  float b;
  float index_var;  // the index order's variance, as the closed form gives it
};

inline std::vector<VarianceWindow> critical_variance(std::uint64_t m, int e_b, std::size_t wanted) {
  std::vector<VarianceWindow> found;
  const double dm = static_cast<double>(m);
  for (std::uint64_t beta = (std::uint64_t{1} << 23) + 12345; beta < (std::uint64_t{1} << 24); ++beta) {
    if (found.size() == wanted) break;
    const float b = std::ldexp(static_cast<float>(beta), e_b - 23);
    // The mean, decided on the exact sum (units of d), equals the index
    // order's single(fl(B / m)).
    const auto sum = static_cast<std::int64_t>(wide(b) * 0x1p23) + static_cast<std::int64_t>(m - 1);
    const window_exact::Decided mean = window_exact::decide(sum, sum, m - 1, 0x1p-23, dm);
    const float c = single(wide(b) / dm);
    if (mean.path == window_exact::Path::index_order || mean.value != c) continue;
    // The index order's sum of squares.
    const double q0 = (wide(b) - wide(c)) * (wide(b) - wide(c));
    const double q = (wide(kD) - wide(c)) * (wide(kD) - wide(c));
    int e = 0;
    std::frexp(q0, &e);  // q0 in [2^(e-1), 2^e)
    const double ulp = std::ldexp(1.0, e - 53);
    const double scaled = q / ulp;
    const double whole = std::floor(scaled);
    if (scaled - whole == 0.5) continue;
    const double r = scaled - whole < 0.5 ? whole : whole + 1.0;
    const double ss = q0 + (dm - 1.0) * r * ulp;
    if (!(ss < std::ldexp(1.0, e))) continue;
    const float index_var = single(ss / (dm - 1.0));
    // SS on the grid of d, exactly.
    const auto xb = static_cast<window_exact::Int128>(wide(b) * 0x1p23);
    const auto cc = static_cast<window_exact::Int128>(wide(c) * 0x1p23);
    const window_exact::Int128 exact =
        (xb - cc) * (xb - cc) + static_cast<window_exact::Int128>(m - 1) * (1 - cc) * (1 - cc);
    const window_exact::Decided weak = window_exact::decide(exact, exact, m / 8, 0x1p-46, dm - 1.0);
    if (weak.path == window_exact::Path::index_order || weak.value == index_var) continue;
    found.push_back({b, index_var});
  }
  return found;
}

// The general 128-bit form of the variance (window_sums.h) takes SS / h^2
// modulo 2^128: only its two checks, bit widths against 125, keep a larger
// sum of squares from being read as a smaller one.  The mean must be
// decided first, and a mean with bits below the grid (rho > 0) is decided
// only in case (a) (the rounding test's ends lie more than 4 u sum |V|
// units apart, beyond the mean's ulp of at most half a unit once sum |V| >=
// 2^50), so sum V^2 <= max |V| sum |V| < 2^(width + 53): SS / h^2 reaches
// 2^128 only with 2 rho + width > 75, far finer means than a few bits.
//
// The check on sum V^2.  m = 2^k points: n values of +-2^b in turn (n
// even), s ones (s odd), then zeros; with fillers of 1 the grid is 1.
// sum |V| = n 2^b + s < 2^53, so c = s 2^-k exactly, its lowest bit 2^-k:
// rho = k, C = s, and
//   SS / h^2 = n 2^(2b + 2k) + s 2^(2k) - s^2 2^k,
// with widths bw(sum V^2) + 2 rho = 2b + bw(n) + 2k.  Where 2b + 2k >= 128
// the first term is 0 modulo 2^128 and the form's value is the small
// positive s 2^k (2^k - s), the variance of the ones and zeros alone: a
// check loosened to the widths gives those bits.  At widths of 126, SS <
// 2^127 and the form's value is right, but taken by a path the proof does
// not cover: a check loosened by one bit shows in the path.
inline std::vector<float> squares_window(int k, int b, int n, int s) {
  std::vector<float> values(std::size_t{1} << k, 0.0f);
  for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = std::ldexp(i % 2 == 0 ? 1.0f : -1.0f, b);
  for (int i = 0; i < s; ++i) values[static_cast<std::size_t>(n + i)] = 1.0f;
  return values;
}

// The check on m C^2.  m - 1 values v in [1.5 2^21, 2^22) and one of 2^-40:
// the grid is 2^-40 and 62 bits wide, which the plan allows for windows of
// up to 4 points.  The mean, decided by the rounding test, is at least 2^21,
// with no bit below 2^-2: rho = 0 and C = c 2^40 >= 2^61, so bw(m) + 2
// bw(C) is 126 (m = 3) or 127 (m = 4, v < 1.63 2^21) while sum V^2 <
// 2^125.  Then SS <= sum V^2 and the form's value is right; a loosened
// check shows only in the path.
inline std::vector<float> mean_square_window(std::size_t m, float v) {
  std::vector<float> values(m, v);
  values[m - 1] = 0x1p-40f;
  return values;
}

// Appends a window holding `values`, its start at time `start` (the
// followers at start - m + 1 .. start - 1), after fillers of value `filler`;
// with `nan_before`, a point whose
// value is a NaN comes first, in the same batch of sixteen windows, so that
// the batch takes the sliding sums.  Returns the index of the window.
inline std::size_t append_window(SeriesStore& s, const std::vector<float>& values, float start, bool nan_before,
                                 float filler = kD) {
  const auto m = static_cast<float>(values.size());
  // Fillers of one-point windows, so that the window starts at 1 mod 16.
  while (s.t.size() % 16 != (nan_before ? 0 : 1)) {
    s.t.push_back(start - m - 1024.0f + static_cast<float>(s.t.size() % 16));
    s.x.push_back(filler);
  }
  if (nan_before) {
    s.t.push_back(start - m - 256.0f);
    s.x.push_back(std::numeric_limits<float>::quiet_NaN());
  }
  const std::size_t k = s.t.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    s.t.push_back(i == 0 ? start : start - m + static_cast<float>(i));
    s.x.push_back(values[i]);
  }
  return k;
}

// The window [b, d, ..., d] of m points.
inline std::size_t append_critical(SeriesStore& s, float b, std::size_t m, float start, bool nan_before) {
  std::vector<float> values(m, kD);
  values[0] = b;
  return append_window(s, values, start, nan_before);
}

// Two points far beyond, so that the last block's windows are stored.
inline void finish_series(SeriesStore& s, float filler = kD) {
  const float end = s.t.empty() ? 0.0f : s.t[s.t.size() - 1] + 0x1p20f;
  s.t.push_back(end);
  s.x.push_back(filler);
  s.t.push_back(end + 0x1p20f);
  s.x.push_back(filler);
  s.npts = static_cast<std::int32_t>(s.t.size());
}

}  // namespace kelvaron::critical
