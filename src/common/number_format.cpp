// The E-form digits come from the float's 24-bit significand times a 64-bit
// power of ten (base/decimal_powers.h), one integer multiplication whose
// 128-bit product is scaled from below by less than one significand in its
// last bit.  The digits are taken from it when that shortfall cannot move
// the rounding; just below a half (about one value in 2^40) or out of the
// six-digit range after the trial exponent, they are decided by exact
// 128-bit division of the significand.  Every finite single-precision value
// takes one of the two paths, both give the correctly rounded six digits,
// and bench/eform_sweep checks every one of them against the C library.
#include "common/number_format.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/decimal_powers.h"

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
// each literal correctly), for the trial exponent alone.  six_digits asks
// for 10^e with the trial exponent e of a positive float: from e = -44 for
// the least subnormal 2^-149 (bexp = -148) to e = 39 for the largest float
// (bexp = 128); the table has room on both sides.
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

// 10^s for s = 6 - e: from -33 (e = 39) to 50 (e = -44), with room.
constexpr DecimalPowers<-40, 56> kScale;

Digits six_digits(float a) {
  // a = M 2^E with 2^23 <= M < 2^24 (a subnormal's bits shifted up), and
  // a = f 2^bexp with f in [0.5, 1), bexp = E + 24.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(a);  // a > 0
  const std::uint32_t biased = bits >> 23;
  std::uint32_t M;
  int E;
  if (biased != 0) {
    M = (bits & 0x7FFFFFu) | 0x800000u;
    E = static_cast<int>(biased) - 150;
  } else {
    const int up = std::countl_zero(bits) - 8;
    M = bits << up;
    E = -149 - up;
  }
  const int bexp = E + 24;
  // Trial exponent e = floor((bexp - 1) log10 2) + 1, so 10^(e-1) <= a <
  // 10^e or e is one too small; 78913 / 2^18 is log10 2 to within 2^-19
  // relative, exact enough for the floor over the float range.  The step up
  // without a branch, which random exponents would mispredict.  Should the
  // double nearest 10^e still leave e one off, the range check below sends
  // a to the exact path, which corrects e.
  int e = (((bexp - 1) * 78913) >> 18) + 1;
  e += static_cast<int>(static_cast<double>(a) >= kPow10(e));
  // scaled = a 10^(6-e) = M (p + eps) 2^(E + x), with 0 <= eps < 1 (0 when
  // the power is exact).  M p < 2^88 and scaled lies in [1e4, 1e7) for a
  // trial exponent at most one off, so sh = -(E + x) lies in 64 .. 74: with
  // M shifted up by k = 75 - sh, the product P = (M 2^k) p < 2^99 is
  // scaled 2^75 from below, short of it by M 2^k eps < M 2^k units.  Its
  // high word holds the integer part above bit 11, the fraction's top below.
  const DecimalPower& pw = kScale(6 - e);
  const int k = 75 - (-(E + pw.x));
  const std::uint64_t m = std::uint64_t{M} << k;
  const u128 prod = static_cast<u128>(m) * pw.p;
  const std::uint64_t hi = static_cast<std::uint64_t>(prod >> 64);
  const std::uint64_t lo = static_cast<std::uint64_t>(prod);
  // floor(P / 2^75), scaled's floor or one below, in the six-digit range.
  if (hi >= (std::uint64_t{100000} << 11) && hi < (std::uint64_t{1000000} << 11)) {
    // R = P + 2^74, half a unit up: floor(R / 2^75) is P rounded half up.
    const std::uint64_t r = hi + (std::uint64_t{1} << 10);
    std::uint32_t n = static_cast<std::uint32_t>(r >> 11);
    const std::uint64_t r_frac = r & 0x7FFu;  // the fraction of R: r_frac, then lo
    if (pw.exact) {
      // P is scaled itself: a fraction of R of zero was an exact half,
      // which goes to the even one of n - 1 and n.
      if (r_frac == 0 && lo == 0) n &= ~1u;
    } else if (r_frac == 0x7FFu && lo > ~m) {
      // scaled is above P by less than m units: P's fraction at or above
      // half leaves scaled's there, and below half by m units or more
      // leaves it below; within m units below half it is undecided.
      return exact_path(a, e);
    }
    if (n == 1000000) return {100000, e + 1};
    return {n, e};
  }
  return exact_path(a, e);
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "E+XX" for exponents -50 .. 50 (the fields have -44 .. 40), four
// characters each, so the exponent is one copy.
struct ExponentTable {
  char text[4 * 101];
  constexpr ExponentTable() : text{} {
    for (int e = -50; e <= 50; ++e) {
      char* t = text + 4 * (e + 50);
      const int a = e < 0 ? -e : e;
      t[0] = 'E';
      t[1] = e < 0 ? '-' : '+';
      t[2] = static_cast<char>('0' + a / 10);
      t[3] = static_cast<char>('0' + a % 10);
    }
  }
};
constexpr ExponentTable kExponents;

void put_text(char* out, const char* text) {
  std::memset(out, ' ', kEFormWidth);
  std::memcpy(out, text, std::strlen(text));
}

}  // namespace

void format_eform(float v, char* out) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const bool neg = (bits >> 31) != 0;
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  if (magnitude >= 0x7F800000u) {  // NaN or Inf
    if (magnitude > 0x7F800000u) return put_text(out, neg ? "-NaN" : "NaN");
    return put_text(out, neg ? "-Inf" : "Inf");
  }
  Digits d{0, 0};
  if (magnitude != 0) d = six_digits(std::bit_cast<float>(magnitude));
  out[0] = neg ? '-' : '0';
  out[1] = '.';
  // Two digits at a time by multiplication: y / 2^32 = n / 10^4 plus less
  // than 1e6 * 0.28 / 2^32 = 6.3e-5 (429497 = ceil(2^32 / 10^4)), too little
  // to carry the floor of n / 10^4, of 100 times its fraction (a multiple of
  // 0.01 below 1) or of 10^4 times it; the fraction's 32 bits are exact.
  std::uint64_t y = std::uint64_t{d.digits} * 429497u;
  std::memcpy(out + 2, kDigitPairs + 2 * (y >> 32), 2);
  y = (y & 0xFFFFFFFFu) * 100u;
  std::memcpy(out + 4, kDigitPairs + 2 * (y >> 32), 2);
  y = (y & 0xFFFFFFFFu) * 100u;
  std::memcpy(out + 6, kDigitPairs + 2 * (y >> 32), 2);
  std::memcpy(out + 8, kExponents.text + 4 * (d.exponent + 50), 4);
}

}  // namespace kelvaron
