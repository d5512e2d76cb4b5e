// scan_series converts a plain number in the pass that finds its end and
// sends every other token the general way (repeat forms, NaN and Inf, text
// that is no number).  Here random series are put together read by read
// from the forms the format knows, each read's pair written down as it is
// made, with the C library's strtof (correctly rounding in glibc) as the
// reference for every number; a series ends, or not, with a read that meets
// something that is no number.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/series_reader.h"

namespace kelvaron {
namespace {

struct Generator {
  std::mt19937 rng{4242};
  std::string text;
  std::vector<std::uint32_t> pairs;  // the expected t, x bits, in order
  std::string eol = "\n";

  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[pick(static_cast<std::uint32_t>(v.size()))];
  }

  // A number token and its value by strtof: random digits with or without a
  // point, an exponent letter E, e, D or d (D read as E); or a special.
  std::string number(float& value) {
    static const std::vector<std::string> specials = {"nan", "-NaN", "Inf", "-inf", "+Infinity", "0", "-0.0",
                                                      "16777217", "1e-46", "3e39", "-3e39", "1.4e-45", ".5", "5."};
    std::string token;
    if (pick(6) == 0) {
      token = pick(specials);
    } else {
      if (pick(4) == 0) token += pick(2) ? '-' : '+';
      const int digits = 1 + static_cast<int>(pick(12));
      const int point = static_cast<int>(pick(static_cast<std::uint32_t>(digits + 2))) - 1;  // -1: none
      for (int i = 0; i < digits; ++i) {
        if (i == point) token += '.';
        token += static_cast<char>('0' + pick(10));
      }
      if (point == digits) token += '.';
      if (pick(3) == 0) {
        token += "EeDd"[pick(4)];
        if (pick(2)) token += pick(2) ? '-' : '+';
        token += std::to_string(pick(45));
      }
    }
    std::string c_form = token;
    for (char& ch : c_form)
      if (ch == 'D' || ch == 'd') ch = 'e';
    value = std::strtof(c_form.c_str(), nullptr);
    return token;
  }

  std::string gap() {
    static const std::vector<std::string> gaps = {" ", "  ", "\t", ",", " , ", ", ", " ,\t"};
    return pick(gaps);
  }

  void expect(float t, float x) {
    pairs.push_back(std::bit_cast<std::uint32_t>(t));
    pairs.push_back(std::bit_cast<std::uint32_t>(x));
  }

  // One read, starting at the start of a line and ending with its line.
  void read() {
    float a = 0.0f, b = 0.0f;
    const std::string ta = number(a), tb = number(b);
    if (pick(3) == 0) text += pick(2) ? " " : "\t";
    switch (pick(9)) {
      case 0:
      case 1:
      case 2: text += ta + gap() + tb; expect(a, b); break;
      case 3: text += ta + gap() + tb + (pick(2) ? " remark 1 2" : ",7,8"); expect(a, b); break;
      case 4: text += ta + (pick(2) ? "," : "") + eol + (pick(2) ? eol : "") + "  " + tb; expect(a, b); break;
      case 5: text += "2*" + ta; expect(a, a); break;
      case 6:
        switch (pick(4)) {
          case 0: text += "1*" + ta + " " + tb; expect(a, b); break;
          case 1: text += "2*"; expect(0.0f, 0.0f); break;
          case 2: text += "," + tb; expect(0.0f, b); break;
          default: text += ta + ",,"; expect(a, 0.0f); break;
        }
        break;
      case 7: text += ta + (pick(2) ? "/" : " /") + " " + tb; expect(a, 0.0f); break;
      default: text += "3*" + ta + " " + tb; expect(a, a); break;
    }
    text += eol;
  }

  // A read that ends the data: its pair is not counted.
  void end_of_data() {
    static const std::vector<std::string> enders = {"abc", " #", "1.5x", "0*4", "*3", "1e5*2", "1..2", "+", ".",
                                                    "1.5E", "x1,5", "- 1", "4\r5"};
    float a = 0.0f;
    text += pick(2) ? pick(enders) : number(a) + " " + pick(enders);
    text += eol;
    if (pick(2)) text += "9 9" + eol;  // after the end: not read
  }

  void make() {
    text.clear();
    pairs.clear();
    eol = pick(4) == 0 ? "\r\n" : "\n";
    if (pick(3) == 0) text += "# header" + eol;
    const int reads = static_cast<int>(pick(12));
    for (int i = 0; i < reads; ++i) read();
    if (pick(2)) end_of_data();
  }
};

TEST(SeriesScanEquivalence, RandomSeriesReadAsWritten) {
  Generator g;
  for (int n = 0; n < 8000; ++n) {
    g.make();
    SeriesStore s;
    const SeriesScan result = scan_series(g.text, s);
    if (g.text.empty() || (g.text[0] == '#' && g.text.find('\n') == g.text.size() - 1)) {
      EXPECT_EQ(result, SeriesScan::eof_in_header) << "text: [" << g.text << "]";
      continue;
    }
    ASSERT_EQ(result, SeriesScan::ok) << "text: [" << g.text << "]";
    std::vector<std::uint32_t> got;
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.npts); ++i) {
      got.push_back(std::bit_cast<std::uint32_t>(s.t[i]));
      got.push_back(std::bit_cast<std::uint32_t>(s.x[i]));
    }
    ASSERT_EQ(got, g.pairs) << "text: [" << g.text << "]";
    // The same text handed over in small pieces.
    SeriesStore cut;
    ASSERT_EQ(scan_series(g.text, cut, nullptr, static_cast<std::size_t>(1 + n % 7)), result);
    ASSERT_EQ(cut.npts, s.npts) << "text: [" << g.text << "]";
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.npts); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(cut.t[i]), got[2 * i]) << "text: [" << g.text << "]";
      ASSERT_EQ(std::bit_cast<std::uint32_t>(cut.x[i]), got[2 * i + 1]) << "text: [" << g.text << "]";
    }
  }
}

}  // namespace
}  // namespace kelvaron
