#include "input/real_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "input/text_rules.h"

namespace kelvaron {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Floats hold every integer up to 2^24, and the powers of ten up to 10^10
// (5^10 < 2^24).
constexpr std::uint32_t kExactLimit = std::uint32_t{1} << 24;
constexpr float kExactPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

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
  // they fit the short way below.
  std::uint32_t w = 0;
  bool w_exact = true;
  int q = 0;
  bool any_digit = false;
  for (; p != last && is_digit(*p); ++p) {
    any_digit = true;
    w_exact = w_exact && (w = w * 10 + static_cast<std::uint32_t>(*p - '0')) <= kExactLimit;
  }
  if (p != last && *p == Point) {
    for (++p; p != last && is_digit(*p); ++p) {
      any_digit = true;
      w_exact = w_exact && (w = w * 10 + static_cast<std::uint32_t>(*p - '0')) <= kExactLimit;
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
  // The short way: w and 10^|q| are exact floats, and one IEEE
  // single-precision multiplication or division of exact operands is
  // correctly rounded, as from_chars is.
  if (w_exact && q >= -10 && q <= 10) {
    const float fw = static_cast<float>(w);
    const float v = q < 0 ? fw / kExactPow10[-q] : fw * kExactPow10[q];
    out = negative ? -v : v;
  } else if (w_exact && w == 0) {  // zero, with any exponent
    out = negative ? -0.0f : 0.0f;
  } else {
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
