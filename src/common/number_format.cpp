// The E-form digits come from a fast double-precision scaling whose result
// is accepted only when it is unambiguous; near a rounding boundary, a range
// boundary, or where the power of ten is not exact, the digits are decided
// with exact 128-bit integer arithmetic on the float's significand.  Every
// finite single-precision value takes one of the two paths, and both give
// the correctly rounded six digits.
#include "common/number_format.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kelvaron {

namespace {

__extension__ typedef unsigned __int128 u128;

// Six significant digits and the exponent e with value = 0.digits * 10^e.
struct Digits {
  std::uint32_t digits;  // 100000 .. 999999, or 0 for zero
  int exponent;
};

u128 pow_u128(unsigned base, int n) {
  u128 r = 1;
  for (int i = 0; i < n; ++i) r *= base;
  return r;
}

// Exact: the six-digit rounding of a (finite, > 0) for a trial exponent e.
// Returns false when the trial exponent is wrong (quotient out of range),
// with `low` telling in which direction.
bool exact_digits(float a, int e, std::uint32_t& out, bool& low) {
  int bexp;
  const float frac = std::frexp(a, &bexp);  // a = frac * 2^bexp, frac in [0.5, 1)
  // a = M * 2^E with M < 2^24 an integer.
  const std::uint32_t M = static_cast<std::uint32_t>(std::ldexp(frac, 24));
  int E = bexp - 24;
  const int s = 6 - e;  // scaled = a * 10^s should lie in [1e5, 1e6)
  u128 num = M;
  u128 den = 1;
  if (s >= 0) {
    num *= pow_u128(5, s);
  } else {
    den *= pow_u128(5, -s);
  }
  const int sh = E + s;
  if (sh >= 0) {
    num <<= sh;
  } else {
    den <<= -sh;
  }
  const u128 q = num / den;
  const u128 r = num % den;
  if (q < 100000) {
    low = true;
    return false;
  }
  if (q >= 1000000) {
    low = false;
    return false;
  }
  std::uint32_t n = static_cast<std::uint32_t>(q);
  const u128 twice = 2 * r;
  if (twice > den || (twice == den && (n & 1u) != 0)) ++n;
  out = n;
  return true;
}

Digits exact_path(float a, int e) {
  std::uint32_t n = 0;
  bool low = false;
  while (!exact_digits(a, e, n, low)) e += low ? -1 : 1;
  if (n == 1000000) return {100000, e + 1};
  return {n, e};
}

// Powers of ten 1e-60 .. 1e60 as the nearest doubles (the compiler rounds
// each literal correctly); exact up to 1e22.  Constant data, so a run pays
// nothing for it at start-up.  six_digits asks for 10^e and 10^(6-e) with
// the trial exponent e of a positive float: from e = -44 for the least
// subnormal 2^-149 (bexp = -148) to e = 40 for the largest float (bexp =
// 128, e = 39, plus the one-step correction), so for powers from -44 to 50;
// the table has room on both sides.
struct Pow10Table {
  double v[121];
  constexpr double operator()(int k) const { return v[k + 60]; }
};
constexpr Pow10Table kPow10 = {{
    1e-60, 1e-59, 1e-58, 1e-57, 1e-56, 1e-55, 1e-54, 1e-53, 1e-52, 1e-51,
    1e-50, 1e-49, 1e-48, 1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41,
    1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31,
    1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21,
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11,
    1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1,
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
    1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29,
    1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39,
    1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49,
    1e50, 1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59,
    1e60,
}};

Digits six_digits(float a) {
  // Trial exponent from the binary exponent, a = f 2^bexp with f in
  // [0.5, 1): e = floor((bexp - 1) log10 2) + 1, so 10^(e-1) <= a < 10^e or
  // e is one too small; both paths correct it.  78913 / 2^18 is log10 2 to
  // within 2^-19 relative, exact enough for the floor over the float range.
  const std::uint32_t biased = std::bit_cast<std::uint32_t>(a) >> 23;  // a > 0
  int bexp;
  if (biased != 0) {
    bexp = static_cast<int>(biased) - 126;
  } else {
    std::frexp(a, &bexp);  // subnormal
  }
  int e = (((bexp - 1) * 78913) >> 18) + 1;
  const double A = static_cast<double>(a);
  // Without a branch, which random exponents would mispredict.  Near a power
  // of ten the double nearest it may still leave e one off: the range check
  // below then sends a to the exact path, which corrects e.
  e += static_cast<int>(A >= kPow10(e));
  const double scaled = A * kPow10(6 - e);
  // The power is the nearest double (exact up to 1e22) and the product is
  // rounded once, so the scaled value is within 2^-52 relative, 2.3e-10
  // absolute, of a 10^(6-e).  A margin of 1e-6 around the rounding and
  // range boundaries is far wider than that.
  if (scaled >= 100000.0 + 1e-6 && scaled < 1000000.0) {
    std::uint32_t n = static_cast<std::uint32_t>(scaled);  // the floor
    const double frac = scaled - static_cast<double>(n);
    if (std::fabs(frac - 0.5) > 1e-6) {
      n += static_cast<std::uint32_t>(frac > 0.5);
      if (n == 1000000) return {100000, e + 1};
      return {n, e};
    }
  }
  return exact_path(a, e);
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_text(char* out, const char* text) {
  std::memset(out, ' ', kEFormWidth);
  std::memcpy(out, text, std::strlen(text));
}

}  // namespace

void format_eform(float v, char* out) {
  const bool neg = std::signbit(v);
  if (std::isnan(v)) return put_text(out, neg ? "-NaN" : "NaN");
  if (std::isinf(v)) return put_text(out, neg ? "-Inf" : "Inf");
  const float a = std::fabs(v);
  Digits d{0, 0};
  if (a != 0.0f) d = six_digits(a);
  char* p = out;
  if (neg) {
    *p++ = '-';
  } else {
    *p++ = '0';
  }
  *p++ = '.';
  // Two digits at a time, the three pairs independent of each other.
  const std::uint32_t n = d.digits;
  const std::uint32_t low = n % 10000;
  std::memcpy(p, kDigitPairs + 2 * (n / 10000), 2);
  std::memcpy(p + 2, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(p + 4, kDigitPairs + 2 * (low % 100), 2);
  p += 6;
  *p++ = 'E';
  int e = d.exponent;
  *p++ = e < 0 ? '-' : '+';
  if (e < 0) e = -e;
  *p++ = static_cast<char>('0' + e / 10);
  *p = static_cast<char>('0' + e % 10);
}

}  // namespace kelvaron
