// The text rules the configuration and the series file share: the line end
// (LF, or CR LF, or a CR that ends the file), names read in either case
// (ASCII letters only), and the byte-order mark some editors and
// spreadsheet exports put before the first line.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvaron {

// True when the character at `p` (before `end`) starts a line end: an LF, or
// a CR directly before an LF or the end of the text.
inline bool at_line_end(const char* p, const char* end) {
  return *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] == '\n'));
}

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// `text` without a leading UTF-8 byte-order mark.
inline std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return text.substr(0, kMark.size()) == kMark ? text.substr(kMark.size()) : text;
}

}  // namespace kelvaron
