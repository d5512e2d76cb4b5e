// Whole-file input.
#pragma once

#include <string>
#include <string_view>

namespace kelvaron {

// Reads the whole file at `path` into `out`.  False when it cannot be opened
// or read: it does not exist, is not readable, is a folder, ...
bool read_whole_file(const std::string& path, std::string& out);

// `text` without a leading UTF-8 byte-order mark, which some editors and
// spreadsheet exports put before the first line.
inline std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return text.substr(0, kMark.size()) == kMark ? text.substr(kMark.size()) : text;
}

}  // namespace kelvaron
