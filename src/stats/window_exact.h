// Exact window sums in fixed point, and the tests that turn them into the
// bits of the index-order double computation of window_stats.
//
// Offers: the grid of a series (its finest unit and the bits its values
// need on it), the conversion of a finite single-precision value to an
// integer on that grid, the exact sum of squared deviations from a stored
// mean, and `decide`, which gives single(sum / divisor) for the index-order
// double sum of a window from the exact sum alone, or refuses.  Refuses:
// values that are not finite (the caller counts them), grids wider than 62
// bits, and any case where the proof below does not settle the bits.
//
// Notation: u = 2^-53, gamma_n = n u / (1 - n u) (n u < 1); fl() is the
// double operation rounded to nearest; the window has m points.
//
// The grid.  Every finite single v is an integer multiple of 2^e(v), the
// weight of its lowest set bit (-149 <= e <= 127).  With g = 2^emin, emin the
// least e(v) over the series' finite non-zero values, every value is
// V g with V an integer, |V| < 2^W, W = (highest bit exponent) - emin + 1.
// V is v * 2^-emin formed in double: scaling a 24-bit significand by a
// power of two is exact, and for W <= 62 the conversion to a 64-bit
// integer is too.  Window sums of V and |V| are taken in integers,
// entering points added and leaving ones subtracted; integer arithmetic
// modulo 2^64 or 2^128 is a group, so a sum is exact whenever its true
// value fits the width, whatever went before.
//
// Case (a), exact.  If A = sum |V| < 2^53, every partial sum of the index
// order is an integer multiple of g of magnitude <= A < 2^53, hence a
// double (g lies between 2^-149 and 2^127, far inside double range), so
// every addition is exact and the double sum is S g with S = sum V.  Then
// fl(S g / m), rounded to single, is the stored value.  The double sum
// starts at +0 and adding a non-zero operand or +0 never gives -0 in round
// to nearest, so an exact zero sum is +0, as S g is.  Any grid the window's
// values lie on serves, in particular the window's own (the least
// lowest-bit exponent among its values): the caller may divide S and A by
// a power of two that divides every V, exactly, and pass the coarser unit.
//
// Case (b), rounding test.  The index-order sum of m terms makes at most
// m - 1 roundings (the first addition, 0 + v, is exact); with no overflow
// and addition never losing bits to underflow, |s^ - S g| <= gamma_{m-1} A g
// (the classic bound for recursive summation).  Sd = fl(S) is within u A
// of S, so with E >= gamma_{m-1} A + u A, lo <= Sd - E and hi >= Sd + E,
// lo g <= s^ <= hi g.  Division by m > 0 and the rounding to single are
// monotone, so single(fl(lo g / m)) <= stored <= single(fl(hi g / m)), and
// when the two ends have the same bits the stored value has them too (a
// zero of either sign at both ends forces the same zero in between).
//   Sd and Ad = conv(A) come from to_double, within 3u of S and A (exact
// below 2^53, correctly rounded to 64 bits, two halves added beyond).  E is
// formed as fl(fl((n + 3) u Ad) (1 + 2^-20)) for n roundings: for n u <=
// 2^-21, gamma_n <= n u (1 + 2^-20), which is why decide refuses n >= 2^32
// (it never meets one: windows have fewer than 2^31 points); and with Ad >=
// A (1 - 3u) the two roundings of E leave E >= (n + 3)(1 - 5u) u (1 +
// 2^-20) A >= gamma_n A + 3u A, which covers the sum's error and Sd's.  lo and hi are fl(Sd -+ F)
// with F = 2E: each is within u (|Sd| + 2E) of Sd -+ 2E, and u |Sd| <= u A
// (1 + 3u) < E / 2 (as E >= 3u A (1 - 5u)), so lo < Sd - E and hi > Sd + E:
// bounds of the exact interval without stepping outwards.  From n = 61 on,
// F = fl(E (1 + 2^-5)) instead, so F - E >= (2^-5 - 2u) E: there u |Sd| <=
// u A (1 + 3u) <= E (1 + 9u) / (n + 3) <= E (1 + 9u) / 64, so u (|Sd| + F)
// < E / 63 < F - E, and again lo < Sd - E and hi > Sd + E.  Multiplying by
// the unit is exact: here A >= 2^53, so E >= 3 and F >= 3, and Sd -+ F is
// zero (exactly, then +0, still a bound) or at least 2^-51 in magnitude
// (both operands are multiples of that), which the unit (>= 2^-298) keeps
// far from underflow.
//
// The sums of squares for the variance meet these cases as S = A = SS
// (window_sums.h).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/fp_model.h"

namespace kelvaron::window_exact {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// The grid of a series' finite values.  width 0: no finite non-zero value.
struct Grid {
  int emin = 0;            // g = 2^emin
  int width = 0;           // |V| < 2^width for every finite value
  double unit = 1.0;       // g = 2^emin, exact
  double to_units = 1.0;   // 2^-emin, exact
  // Every value (NaNs and zeros too) has its sign bit clear / set: the
  // finite ones are all >= 0 / <= 0, so sum |V| = sum V / -sum V.
  bool nonneg = false, nonpos = false;
};

constexpr int kMaxWidth = 62;

// 2^e as a double, for -1022 <= e <= 1023, from its bits.
inline double pow2(int e) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

inline bool finite_bits(std::uint32_t b) { return (b & 0x7F800000u) != 0x7F800000u; }

// Exponent of the lowest set bit of a finite non-zero single.
inline int low_exponent(float v) {
  const std::uint32_t b = std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu;
  const std::uint32_t e = b >> 23;
  const std::uint32_t f = b & 0x7FFFFFu;
  if (e == 0) return -149 + std::countr_zero(f);
  return static_cast<int>(e) - 150 + std::countr_zero(f | 0x800000u);
}

// Exponent of the highest set bit of a finite non-zero single.
inline int high_exponent(float v) {
  const std::uint32_t b = std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu;
  const std::uint32_t e = b >> 23;
  if (e == 0) return -149 + 31 - std::countl_zero(b);
  return static_cast<int>(e) - 127;
}

Grid grid_of(const float* v, std::size_t n);

// The same grid, and in block_low the least lowest-bit exponent of each
// stretch of `block` values (INT_MAX where it has no finite non-zero
// value): a grid that every value of any window inside the stretches lies
// on, coarser than the series' where its finest values lie elsewhere.
Grid grid_of(const float* v, std::size_t n, std::size_t block, std::vector<int>& block_low);

// V = v / g for a finite v on the grid (width <= kMaxWidth).
inline std::int64_t units(float v, const Grid& grid) {
  return static_cast<std::int64_t>(wide(v) * grid.to_units);
}

enum class Path : std::uint32_t { exact, rounded, index_order };

// A statistic's value and how it was found; index_order: not found, the
// value is meaningless.
struct Decided {
  float value;
  Path path;
};

constexpr Decided kRefused{0.0f, Path::index_order};

// Conversions within 3u of the value: exact below 2^53, correctly rounded
// up to 64 bits, and beyond that the magnitude's two halves converted and
// added (three roundings of operands that are not negative, so within
// (2 + u) u of it), without the library call.
inline double to_double(std::int64_t v) { return static_cast<double>(v); }
inline double to_double(std::uint64_t v) { return static_cast<double>(v); }
inline double to_double(UInt128 v) {
  const auto low = static_cast<std::uint64_t>(v);
  if (low == v) return static_cast<double>(low);
  return static_cast<double>(static_cast<std::uint64_t>(v >> 64)) * 0x1p64 + static_cast<double>(low);
}
inline double to_double(Int128 v) {
  const auto low = static_cast<std::int64_t>(v);
  if (low == v) return static_cast<double>(low);
  const double magnitude = to_double(v < 0 ? -static_cast<UInt128>(v) : static_cast<UInt128>(v));
  return v < 0 ? -magnitude : magnitude;
}

// Case (a) on the exact sum Sd = S (below 2^53, so the conversion was exact).
// divisor > 0: a finite quotient, with no NaN to make explicit.
[[gnu::always_inline]] inline Decided exact_quotient(double sd, double unit, double divisor) {
  return Decided{single(sd * unit / divisor), Path::exact};
}

// From this many roundings on, the ends of case (b) lie E (1 + 2^-5) from Sd.
constexpr std::uint64_t kNarrowMargin = 61;

// The rounding test of case (b) on Sd and Ad, the conversions of S and A.
[[gnu::always_inline]] inline Decided rounding_test(double sd, double ad, std::uint64_t roundings, double unit,
                                                    double divisor) {
  const double e = static_cast<double>(static_cast<std::int64_t>(roundings + 3)) * 0x1p-53 * ad * (1.0 + 0x1p-20);
  // The margin beyond E for the rounding of the ends: E itself, or a 32nd of
  // it from 61 roundings on (the top comment); the narrower interval
  // refuses about half as many long windows.
  const double e2 = roundings >= kNarrowMargin ? e * (1.0 + 0x1p-5) : 2.0 * e;
  // Both ends side by side, each lane the same IEEE operations as alone.
  typedef double Ends __attribute__((vector_size(2 * sizeof(double))));
  typedef float Singles __attribute__((vector_size(2 * sizeof(float))));
  const Ends ends = ((Ends{sd, sd} + Ends{-e2, e2}) * unit) / divisor;
  const Singles v = __builtin_convertvector(ends, Singles);
  const auto b = std::bit_cast<std::uint64_t>(v);
  if ((b >> 32) != (b & 0xFFFFFFFFu)) return kRefused;
  return Decided{v[0], Path::rounded};
}

// The most roundings the bound of case (b) covers.
constexpr std::uint64_t kMaxRoundings = std::uint64_t{1} << 32;

// single(fl(sum / divisor)) for the index-order double sum whose exact value
// is s * unit, with magnitude bound a >= |s| (a = sum of |terms|, or SS for
// the squares) and at most `roundings` rounding factors per term; refused
// when the rounding test cannot settle it.  unit is a power of two, divisor
// > 0.
template <class S, class A>
[[gnu::always_inline]] inline Decided decide(S s, A a, std::uint64_t roundings, double unit, double divisor) {
  constexpr std::uint64_t k53 = std::uint64_t{1} << 53;
  if (a < A{k53}) return exact_quotient(static_cast<double>(static_cast<std::int64_t>(s)), unit, divisor);
  // The bound of case (b) holds below 2^32 roundings.
  if (roundings >= kMaxRoundings) return kRefused;
  const double sd = to_double(s);
  const double ad = static_cast<A>(s) == a ? sd : to_double(a);
  return rounding_test(sd, ad, roundings, unit, divisor);
}

}  // namespace kelvaron::window_exact
