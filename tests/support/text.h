// Inputs and splitting shared by the tests.
#pragma once

#include <string>
#include <vector>

namespace kelvaron::test {

// A configuration file: the group cfg holding `body`.
inline std::string config(const std::string& body) { return "&cfg\n" + body + "\n/\n"; }

// Seven points: windows of 4, 3, 2 and 1 points with tseg = 2.5.
inline const std::string kSevenPoints = "1 2\n2 4\n3 8\n3.5 6\n10 1\n11 1\n12 1\n";
// The seven points after a comment line.
inline const std::string kSevenPointSeries = "# t x\n" + kSevenPoints;

// The lines of `text` without their line ends (LF); a last line without
// one counts too, as std::getline reads them.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace kelvaron::test
