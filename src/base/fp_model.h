// The arithmetic model of the analysis, spelled out.
//
// Every real quantity is stored in single precision; every expression is
// evaluated in double precision from its single-precision operands and is
// rounded to single precision only when it is stored.  `wide` and `single`
// mark those two conversions in the code, so the rounding points can be read
// off the source.
//
// NaN results are made explicit as well (fp::add, sub, mul, div below): an
// operation with a NaN operand yields that NaN, the first operand's when both
// are NaN, and an invalid operation (0/0, Inf - Inf, 0 * Inf) yields the
// x86 default NaN, which has its sign bit set.  Hardware alone leaves both the
// operand order of commutative operations (the compiler's choice) and the
// default NaN's sign (the processor's) open, and the sign shows in the result
// file as NaN or -NaN.
#pragma once

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>

// Fast-math reassociates, contracts and drops NaN and signed-zero rules: none
// of the above would hold.  (The build adds -fno-fast-math after any flags of
// the environment, so this fires only where that was lost.)
#if defined(__FAST_MATH__)
#error "kelvaron's results are defined by an explicit rounding model: build without -ffast-math"
#endif

namespace kelvaron {

constexpr double wide(float x) { return static_cast<double>(x); }
constexpr float single(double x) { return static_cast<float>(x); }

// The x86 default NaN (bits 0xFFF8000000000000; as single 0xFFC00000).
inline double default_nan() { return std::bit_cast<double>(std::uint64_t{0xFFF8000000000000u}); }

// The NaN-explicit operations, named under fp:: so that they cannot be
// mistaken for std::div or a local helper of the same name; then the
// complex forms.
namespace fp {

namespace detail {
inline double nan_result(double a, double b) {
  if (std::isnan(a)) return a;
  if (std::isnan(b)) return b;
  return default_nan();
}
}  // namespace detail

inline double add(double a, double b) {
  const double r = a + b;
  return std::isnan(r) ? detail::nan_result(a, b) : r;
}
inline double sub(double a, double b) {
  const double r = a - b;
  return std::isnan(r) ? detail::nan_result(a, b) : r;
}
inline double mul(double a, double b) {
  const double r = a * b;
  return std::isnan(r) ? detail::nan_result(a, b) : r;
}
inline double div(double a, double b) {
  const double r = a / b;
  return std::isnan(r) ? detail::nan_result(a, b) : r;
}

// Complex values under the same model: parts formed in double from
// single-precision parts, each rounded once when stored.  Written out rather
// than left to std::complex, whose product may take another route for
// infinities and NaNs.
struct WideComplex {
  double re;
  double im;
};
constexpr WideComplex widen(std::complex<float> z) { return {wide(z.real()), wide(z.imag())}; }
constexpr std::complex<float> store(WideComplex z) { return {single(z.re), single(z.im)}; }
// (p + qi)(u + vi) = (pu - qv) + (pv + qu)i
constexpr WideComplex times(WideComplex a, WideComplex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
constexpr WideComplex plus(WideComplex a, WideComplex b) { return {a.re + b.re, a.im + b.im}; }

}  // namespace fp

}  // namespace kelvaron
