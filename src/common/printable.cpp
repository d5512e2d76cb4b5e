#include "common/printable.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kelvaron {

namespace {

// The length of the well-formed UTF-8 sequence of a printable character
// starting at text[i], or 0.  Overlong forms, surrogates and code points
// beyond U+10FFFF are not well-formed; U+0080..U+009F are controls.
std::size_t printable_sequence(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  if (b >= 0x20 && b < 0x7F) return 1;
  std::size_t n = 0;
  char32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  if (cp < 0xA0 || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
      cp > 0x10FFFF)
    return 0;
  return n;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = printable_sequence(text, i);
    if (n == 0) {
      out += '?';
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string file_reason_line(std::string_view name, std::string_view reason) {
  return "kelvaron: " + printable(name) + ": " + std::string(reason);
}

std::string open_reason_line(std::string_view name, std::string_view reason, int error) {
  std::string line = file_reason_line(name, reason);
  if (error != ENOENT || name.empty() || name.front() == '/') return line;
  // The folder as the system has it now, symbolic links resolved; none is
  // named when it cannot be had (removed meanwhile, a path beyond PATH_MAX
  // on an older system).
  const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
  if (folder == nullptr) return line;
  return line + " (names are relative to the folder the program runs in, " + printable(folder.get()) + ")";
}

}  // namespace kelvaron
