/*
 * Quotes a series name for gnuplot, in single quotes where doubled apostrophes read back,
 * otherwise in double quotes with octal escapes.
 */
#include "output/plot_title.h"

namespace kelvaron {

namespace {

// gnuplot reads '' inside a single-quoted string as one apostrophe only
// after a character that is not one.
bool doubling_reads_back(std::string_view name) {
  // The empty test comes first because front() needs a character; it's passes, a''b does not.
  return name.empty() || (name.front() != '\'' && name.find("''") == std::string_view::npos);
}

bool plain_in_escaped_form(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" ._+,:/=-").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string plot_title(std::string_view name) {
  std::string s;
  if (doubling_reads_back(name)) {
    s += '\'';
    for (char c : name) {
      s += c;
      if (c == '\'') s += '\'';
    }
    s += '\'';
    return s;
  }
  s += '"';
  for (char ch : name) {
    // Unsigned, so that a byte above 127 shifts without a sign: 195 gives the digits 3, 0, 3.
    const auto c = static_cast<unsigned char>(ch);
    if (plain_in_escaped_form(c)) {
      s += ch;
    } else {
      s += '\\';
      s += static_cast<char>('0' + (c >> 6));
      s += static_cast<char>('0' + ((c >> 3) & 7));
      s += static_cast<char>('0' + (c & 7));
    }
  }
  s += '"';
  return s;
}

}  // namespace kelvaron
