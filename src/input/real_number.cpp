// Decimal to float, correctly rounded, in three ways:
//
// The short way: the digits as an integer w <= 2^24 and a power 10^q with
// |q| <= 10.  Both are exact floats (5^10 < 2^24), and one IEEE
// single-precision multiplication or division of exact operands is
// correctly rounded.
//
// The 64-bit way, for w < 10^19 (up to 19 significant digits) and q in
// kPowers' range.  With lz = the leading zeros of w, W = w 2^lz in
// [2^63, 2^64), and 10^q = (p + eps) 2^x from base/decimal_powers.h
// (2^63 <= p < 2^64, 0 <= eps < 1, eps = 0 for 0 <= q <= 27):
//
//   w 10^q = (P + W eps) 2^(x - lz),   P = W p, an integer in [2^126, 2^128).
//
// So the exact value, in units of P's last bit, is P + d with 0 <= d < W <
// 2^64, d = 0 when the power is exact and d > 0 otherwise.  Let u = 104
// when P has bit 127 set, else 103: the float's 24 bits are m = floor(P /
// 2^u), the rest r = P mod 2^u, and half = 2^(u-1).  The correctly rounded
// significand of the exact value is m + 1 when r + d > half or r + d = half
// with m odd, else m (a carry of r + d past 2^u means r > half: m + 1
// either way, which also covers the exact value crossing 2^127 while P
// does not).  Hence:
//   d = 0:   rounding r against half, the tie to the even m, is exact;
//   d > 0:   r >= half gives m + 1 for certain; r + W <= half gives m for
//            certain (r + d < half); only half - W < r < half is undecided,
//            and goes the slow way.  With W < 2^64 and half >= 2^102 that is
//            about one value in 2^39, among them every decimal that is
//            exactly a float's midpoint with q < 0 (for it r + d = half).
// The float is then m 2^(u + x - lz) when its biased exponent lies in 1 ..
// 254 (m = 2^24 after rounding moves one binade up); a subnormal or an
// overflow goes the slow way, which rounds them as the C library does.
//
// The slow way: the C++ library (std::from_chars, strtof out of range),
// for longer digit strings, powers outside the table and the undecided
// values above.  All three give the correctly rounded float, so the way a
// number takes never shows in its value.
#include "input/real_number.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/decimal_powers.h"
#include "input/text_rules.h"

namespace kelvaron {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

__extension__ typedef unsigned __int128 u128;

// Floats hold every integer up to 2^24, and the powers of ten up to 10^10
// (5^10 < 2^24).
constexpr std::uint32_t kExactLimit = std::uint32_t{1} << 24;
constexpr float kExactPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// A digit is taken into w while w < 10^18, so w < 10^19 < 2^64.
constexpr std::uint64_t kDigitsLimit = 1000000000000000000u;

// 10^q for the 64-bit way: below 10^-64 even 10^19 - 1 digits give less
// than the least subnormal, above 10^38 every w >= 1 overflows; both go
// the slow way.
constexpr int kMinPower = -64;
constexpr int kMaxPower = 38;
constexpr DecimalPowers<kMinPower, kMaxPower> kPowers;

// The 64-bit way (the proof at the top): false, with `out` untouched,
// where it cannot decide.  w > 0.
bool convert_64(std::uint64_t w, int q, bool negative, float& out) {
  if (q < kMinPower || q > kMaxPower) return false;
  const int lz = std::countl_zero(w);
  const std::uint64_t W = w << lz;
  const DecimalPower& pw = kPowers(q);
  const u128 P = static_cast<u128>(W) * pw.p;
  const std::uint64_t hi = static_cast<std::uint64_t>(P >> 64);
  const std::uint64_t lo = static_cast<std::uint64_t>(P);
  const int top = static_cast<int>(hi >> 63);
  const int s = 39 + top;  // u - 64
  std::uint64_t m = hi >> s;
  const std::uint64_t r_hi = hi & ((std::uint64_t{1} << s) - 1);  // r = r_hi 2^64 + lo
  const std::uint64_t half_hi = std::uint64_t{1} << (s - 1);
  int biased = s + 64 + pw.x - lz + 150;  // of m 2^(u + x - lz), m in [2^23, 2^24)
  if (biased < 1) return false;
  bool up;
  if (pw.exact) {
    up = r_hi > half_hi || (r_hi == half_hi && (lo != 0 || (m & 1u) != 0));
  } else if (r_hi >= half_hi) {
    up = true;
  } else if (r_hi + 1 == half_hi && lo > 0 - W) {
    return false;  // half - W < r < half
  } else {
    up = false;
  }
  m += static_cast<std::uint64_t>(up);
  if (m == (std::uint64_t{1} << 24)) {
    m >>= 1;
    ++biased;
  }
  if (biased > 254) return false;
  const std::uint32_t bits = (negative ? 0x80000000u : 0u) | (static_cast<std::uint32_t>(biased) << 23) |
                             (static_cast<std::uint32_t>(m) & 0x7FFFFFu);
  out = std::bit_cast<float>(bits);
  return true;
}

// The number whose mantissa is [first, mantissa_end) (sign, digits and
// point) and whose exponent digits, if any, are [exponent, last), by the
// C++ library: the form from_chars reads has 'e' and no leading '+'.
float convert_by_library(const char* first, const char* mantissa_end, const char* exponent, const char* last) {
  std::string text;
  text.reserve(static_cast<std::size_t>(last - first) + 1);
  text.append(*first == '+' ? first + 1 : first, mantissa_end);
  if (const std::size_t point = text.find(','); point != std::string::npos) text[point] = '.';
  if (exponent != nullptr) {
    text += 'e';
    text.append(exponent, last);
  }
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  // Out of range: strtof rounds correctly into the subnormals and gives an
  // infinity on overflow.
  return std::strtof(text.c_str(), nullptr);
}

// The decimal mark is Point: '.' as the files write numbers by default, ','
// for files of decimal commas.
template <char Point>
const char* scan_decimal_with(const char* first, const char* last, float& out) {
  const char* p = first;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // The digits as an integer w and a power q, value = w 10^q, as far as
  // they fit 64 bits (w_whole false past that).
  std::uint64_t w = 0;
  bool w_whole = true;
  int q = 0;
  bool any_digit = false;
  for (; p != last && is_digit(*p); ++p) {
    any_digit = true;
    w_whole = w_whole && w < kDigitsLimit;
    w = w * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (p != last && *p == Point) {
    for (++p; p != last && is_digit(*p); ++p) {
      any_digit = true;
      w_whole = w_whole && w < kDigitsLimit;
      w = w * 10 + static_cast<std::uint64_t>(*p - '0');
      --q;
    }
  }
  if (!any_digit) return nullptr;
  const char* const mantissa_end = p;
  const char* exponent = nullptr;
  if (p != last && (ascii_lower(*p) == 'e' || ascii_lower(*p) == 'd')) {
    const char* e = p + 1;
    bool e_negative = false;
    if (e != last && (*e == '+' || *e == '-')) e_negative = *e++ == '-';
    if (e != last && is_digit(*e)) {
      exponent = p + 1;
      int ev = 0;
      for (; e != last && is_digit(*e); ++e) {
        if (ev < 100000) ev = ev * 10 + (*e - '0');
      }
      q += e_negative ? -ev : ev;
      p = e;
    }
  }
  // The three ways of the top of the file, the short one first.
  if (w_whole && w <= kExactLimit && q >= -10 && q <= 10) {
    const float fw = static_cast<float>(w);
    const float v = q < 0 ? fw / kExactPow10[-q] : fw * kExactPow10[q];
    out = negative ? -v : v;
  } else if (w_whole && w == 0) {  // zero, with any exponent
    out = negative ? -0.0f : 0.0f;
  } else if (!w_whole || !convert_64(w, q, negative, out)) {
    out = convert_by_library(first, mantissa_end, exponent, p);
  }
  return p;
}

}  // namespace

const char* scan_decimal(const char* first, const char* last, float& out) {
  return scan_decimal_with<'.'>(first, last, out);
}

const char* scan_decimal_comma(const char* first, const char* last, float& out) {
  return scan_decimal_with<','>(first, last, out);
}

bool parse_real(std::string_view token, float& out, char point) {
  const char* first = token.data();
  const char* last = first + token.size();
  std::string_view body = token;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (!body.empty() && !is_digit(body[0]) && body[0] != point) {
    if (equals_nocase(body, "nan")) {
      const float nan = std::numeric_limits<float>::quiet_NaN();
      out = negative ? -nan : nan;
      return true;
    }
    if (equals_nocase(body, "inf") || equals_nocase(body, "infinity")) {
      const float inf = std::numeric_limits<float>::infinity();
      out = negative ? -inf : inf;
      return true;
    }
    return false;
  }
  float v = 0.0f;
  const char* end = point == ',' ? scan_decimal_comma(first, last, v) : scan_decimal(first, last, v);
  if (end == nullptr || end != last) return false;
  out = v;
  return true;
}

}  // namespace kelvaron
