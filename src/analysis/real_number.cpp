#include "analysis/real_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace kelvaron {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

bool parse_real(std::string_view token, float& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  const std::string_view body = token.substr(i);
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
  // Validate the decimal grammar and note where the exponent starts.
  std::size_t digits = 0;
  std::size_t j = 0;
  while (j < body.size() && is_digit(body[j])) ++j, ++digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (j < body.size() && is_digit(body[j])) ++j, ++digits;
  }
  if (digits == 0) return false;
  const std::size_t mantissa_end = j;
  if (j < body.size()) {
    const char e = lower(body[j]);
    if (e != 'e' && e != 'd') return false;
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < body.size() && is_digit(body[j])) ++j, ++exp_digits;
    if (exp_digits == 0 || j != body.size()) return false;
  }
  // The same number in the form the C++ library reads: sign, mantissa, and
  // the exponent with 'e' (from_chars takes no leading '+').
  std::string text;
  text.reserve(body.size() + 1);
  if (negative) text += '-';
  text.append(body.substr(0, mantissa_end));
  if (mantissa_end < body.size()) {
    text += 'e';
    text.append(body.substr(mantissa_end + 1));
  }
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size()) {
    out = value;
    return true;
  }
  // Out of range: strtof rounds correctly into the subnormals and gives an
  // infinity on overflow.
  out = std::strtof(text.c_str(), nullptr);
  return true;
}

}  // namespace kelvaron
