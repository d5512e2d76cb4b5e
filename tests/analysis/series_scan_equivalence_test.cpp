// scan_series converts a plain number in the pass that finds its end and
// sends every other token the general way (repeat forms, NaN and Inf, text
// that is no number).  Here it is held to a scanner that takes every token
// the general way, on random texts put together from the pieces the format
// knows and the pieces that end it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/real_number.h"
#include "analysis/series_reader.h"

namespace kelvaron {
namespace {

// The free-format read one token at a time: find the token's end, look for
// a repeat form, convert the rest with parse_real.
struct TokenScanner {
  const char* p;
  const char* end;

  bool done() const { return p == end; }
  bool at_eol() const { return *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] == '\n')); }
  bool at_blank() const { return *p == ' ' || *p == '\t'; }
  bool at_separator() const { return at_blank() || at_eol() || *p == ',' || *p == '/'; }
  void skip_space() {
    while (!done() && (at_blank() || at_eol())) ++p;
  }
  void next_line() {
    while (!done() && *p != '\n') ++p;
    if (!done()) ++p;
  }

  // 1: a pair, 0: end of file, -1: a token that is no number.
  int read_pair(float (&value)[2]) {
    value[0] = value[1] = 0.0f;
    int item = 0;
    while (item < 2) {
      skip_space();
      if (done()) return 0;
      if (*p == ',') {
        ++item;
        ++p;
        continue;
      }
      if (*p == '/') {
        ++p;
        return 1;
      }
      const char* start = p;
      while (!done() && !at_separator()) ++p;
      std::string_view token(start, static_cast<std::size_t>(p - start));
      int count = 0;
      const std::size_t star = token.find('*');
      if (star != std::string_view::npos && star > 0) {
        bool digits = true;
        for (std::size_t i = 0; i < star; ++i) digits = digits && token[i] >= '0' && token[i] <= '9';
        if (digits) {
          for (std::size_t i = 0; i < star && count < 1000; ++i) count = count * 10 + (token[i] - '0');
          if (count == 0) return -1;
          token.remove_prefix(star + 1);
        }
      }
      const bool nulls = count > 0 && token.empty();
      if (count == 0) count = 1;
      float v = 0.0f;
      if (!nulls && !parse_real(token, v)) return -1;
      for (; count > 0 && item < 2; --count, ++item)
        if (!nulls) value[item] = v;
      if (item < 2) {
        skip_space();
        if (!done() && *p == ',') ++p;
      }
    }
    return 1;
  }
};

std::vector<std::uint32_t> token_scan(std::string_view text) {
  std::vector<std::uint32_t> out;
  TokenScanner c{text.data(), text.data() + text.size()};
  while (!c.done() && *c.p == '#') c.next_line();
  float value[2];
  while (!c.done() && c.read_pair(value) == 1) {
    out.push_back(std::bit_cast<std::uint32_t>(value[0]));
    out.push_back(std::bit_cast<std::uint32_t>(value[1]));
    c.next_line();
  }
  return out;
}

std::vector<std::uint32_t> scanned(std::string_view text) {
  SeriesStore s;
  const SeriesScan result = scan_series(text, s);
  (void)result;
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < static_cast<std::size_t>(s.npts); ++i) {
    out.push_back(std::bit_cast<std::uint32_t>(s.t[i]));
    out.push_back(std::bit_cast<std::uint32_t>(s.x[i]));
  }
  return out;
}

TEST(SeriesScanEquivalence, MatchesTheTokenByTokenRead) {
  // Mostly numbers and separators, so that texts run on for a while before
  // a piece that ends the data comes up.
  const std::vector<std::string> numbers = {
      "3.25", "-0.5", "+12", "1.5E3", "2.0D-1", "7e+2", ".5", "5.", "-.25e-3", "0", "-0.0", "16777217",
      "1234567.891", "1e-40", "3e39", "0.000001", "62500.00"};
  const std::vector<std::string> odd = {
      "2*1.5", "3*", "1*-2", "0*4", "nan", "-Inf", "infinity", "1.5E", "1.5E+", "1.5x", "12*", "*3", "+",
      "-", ".", "1..2", "1.5e3.", "1,5", "#", "abc", "2*nan", "1e5*2", "\r", "4\r5"};
  const std::vector<std::string> gaps = {" ", "  ", "\t", ",", " , ", "\n", "\r\n", "\n\n", " /", ",,", "  \n  "};
  std::mt19937 rng(4242);
  for (int n = 0; n < 8000; ++n) {
    std::string text = (rng() % 3 == 0) ? "# header\n" : "";
    const int pieces = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < pieces; ++i) {
      const auto r = rng() % 20;
      if (r < 11) {
        text += numbers[rng() % numbers.size()];
      } else if (r < 12) {
        text += odd[rng() % odd.size()];
      } else {
        text += gaps[rng() % gaps.size()];
      }
      if (rng() % 3 == 0) text += (rng() % 2) ? "\n" : " ";
    }
    ASSERT_EQ(scanned(text), token_scan(text)) << "text: [" << text << "]";
  }
}

}  // namespace
}  // namespace kelvaron
