/*
 * Words the warnings and the pieces of input they quote, passing file names and excerpts through
 * printable().
 */
#include "common/warnings.h"

#include "common/printable.h"

namespace kelvaron {

std::string warning_line(const Warning& w) {
  // Appended piece by piece: g++ 12 takes "a" + std::string for an
  // overlapping copy (-Wrestrict).
  std::string s = w.file.empty() ? std::string("kelvaron") : printable(w.file);
  if (!w.file.empty() && w.line > 0) {
    s.append(":");
    s.append(std::to_string(w.line));
  }
  s.append(": warning: ");
  s.append(w.text);
  return s;
}

std::string excerpt(std::string_view s) {
  constexpr std::size_t kExcerptLength = 40;
  // The cut counts bytes and comes before printable(), so a two-byte letter starting at the 40th
  // byte ends as "?".
  std::string out = printable(s.substr(0, kExcerptLength));
  if (s.size() > kExcerptLength) out += "...";
  return out;
}

std::string more_like_it(std::int64_t count) {
  // count includes the line already reported: 3 gives "2 more lines".
  if (count <= 1) return "";
  const std::int64_t more = count - 1;
  return " (" + std::to_string(more) + (more == 1 ? " more line" : " more lines") + " like it)";
}

}  // namespace kelvaron
