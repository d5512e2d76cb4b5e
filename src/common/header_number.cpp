#include "common/header_number.h"

#include <cmath>
#include <cstdio>

namespace kelvaron {

std::string format_header_number(float v) {
  const bool neg = std::signbit(v);
  if (std::isnan(v)) return neg ? "-NaN" : "NaN";
  if (std::isinf(v)) return neg ? "-Inf" : "Inf";
  const double d = static_cast<double>(v);
  const double m = std::fabs(d);
  char text[64];
  if (m >= 0.1 && m < 1.0e9) {
    // Nine significant digits in fixed notation: a float never rounds up
    // into a new leading digit at the ninth, so the integer digits decide.
    int int_digits = 0;
    for (double p = 1.0; m >= p && int_digits < 9; p *= 10.0) ++int_digits;
    const int decimals = 9 - int_digits;
    std::snprintf(text, sizeof text, "%.*f", decimals, d);
    std::string s = text;
    if (decimals == 0) s += '.';
    return s;
  }
  std::snprintf(text, sizeof text, "%.8E", d);
  return text;
}

}  // namespace kelvaron
