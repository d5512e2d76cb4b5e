// parse_real takes a short way for numbers of up to about seven digits with
// a small power of ten, a 64-bit way for up to 19 digits, and hands the rest
// to std::from_chars; all must give the correctly rounded float.  from_chars
// (strtof beyond the float range) is the reference here, on random tokens of
// every shape the grammar allows, on the edges of the ways, and on decimals
// at and around the midpoints between floats, where rounding is decided.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/real_number.h"
#include "support/random.h"

namespace kelvaron {
namespace {

// The token as from_chars reads it: 'e' for any exponent letter, no '+'.
float reference(const std::string& token) {
  std::string t;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if (c == '+' && i == 0) continue;
    t += (c == 'E' || c == 'd' || c == 'D') ? 'e' : c;
  }
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == t.data() + t.size()) << token;
  return v;
}

void expect_rounded(const std::string& token) {
  float got = 12345.0f;
  ASSERT_TRUE(parse_real(token, got)) << token;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(reference(token))) << token;
}

TEST(ParseRealRounding, EdgesOfTheShortWay) {
  for (const char* token : {
           "16777216", "16777217", "16777218", "16777215.5", "1677721.6", "1.6777217e7",  // 2^24 and past it
           "0.1", "0.3", "3.1234", "62500.00", "-0.0", "+0.0", "0e99", "-0d-99", "000000000000000000001",
           "1e10", "1e11", "1e-10", "1e-11", "9999999e10", "16777216e10", "1.5e-10", "7e-45",  // powers at the edge
           "3.4028235e38", "1.17549435e-38", "123456.789", ".5", "5.", "2.0D-1", "1.5E3", "12345678",
           "0.000000000000000000000000000000000000000000001",
       }) {
    expect_rounded(token);
  }
}

TEST(ParseRealRounding, RandomTokensAgreeWithFromChars) {
  std::mt19937_64 rng(99);
  const char exponent_letters[] = {'E', 'e', 'D', 'd'};
  for (int n = 0; n < 200000; ++n) {
    std::string token;
    if (rng() % 4 == 0) token += (rng() % 2) ? '-' : '+';
    const int digits = 1 + static_cast<int>(rng() % 12);
    const int point = static_cast<int>(rng() % static_cast<std::uint64_t>(digits + 2)) - 1;  // -1: no point
    for (int i = 0; i < digits; ++i) {
      if (i == point) token += '.';
      token += static_cast<char>('0' + rng() % 10);
    }
    if (point == digits) token += '.';
    if (rng() % 3 == 0) {
      token += exponent_letters[rng() % 4];
      const int e = static_cast<int>(rng() % 31) - 15;
      if (e < 0 || rng() % 2) token += e < 0 ? '-' : '+';
      token += std::to_string(e < 0 ? -e : e);
    }
    expect_rounded(token);
    if (HasFailure()) return;
  }
}

// The 64-bit way's edges: 19 digits and 20, the powers at both ends of its
// table, the largest float and the overflow threshold, the least normal and
// the subnormals below it (the last ones by strtof, from_chars refusing
// results out of range).
TEST(ParseRealRounding, EdgesOfTheSixtyFourBitWay) {
  for (const char* token : {
           "9999999999999999999",
           "1000000000000000000",
           "18446744073709551615",
           "99999999999999999999",  // 19, 20
           "16777217",
           "16777219",
           "33554434",
           "33554438",
           "1.6777217e30",
           "8388608.5",
           "8388609.5",  // ties
           "1.000000000000000001",
           "0.9999999999999999999",
           "123456789012345678e-20",
           "2500000.01",
           "167772.17",
           "3.4028235e38",
           "3.4028234663852886e38",
           "3.4028235677973362e38",
           "3.4028235677973366e38",  // the top
           "3.4028235677973367e38",
           "1e38",
           "1e39",
           "9999999999999999999e19",  // overflow
           "1.1754943508222875e-38",
           "1.1754942e-38",
           "1.4e-45",
           "7.006492321624085e-46",
           "1e-45",  // the bottom
           "9999999999999999999e-64",
           "1e-64",
           "1e-65",
           "-2.0000001192092896e0",
           "-0.5000000298023224",
       }) {
    float got = 12345.0f;
    ASSERT_TRUE(parse_real(token, got)) << token;
    const float want = std::strtof(token, nullptr);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want)) << token;
  }
}

// "d.ddde+x" to "dddd".
std::string significand_digits(const char* text) {
  std::string digits(1, text[0]);
  return digits.append(text + 2, std::strchr(text, 'e'));
}

// Random floats of every binade: the decimal that is exactly the midpoint
// above each (when it has at most 19 digits: an exact tie), and the nearest
// decimals of 9 to 19 digits with their last digit moved one either way.
TEST(ParseRealRounding, DecimalsAroundMidpointsAgreeWithStrtof) {
  test::Random rng(28);
  int exact_ties = 0;
  for (int n = 0; n < 40000; ++n) {
    const std::uint32_t bits =
        (static_cast<std::uint32_t>(1 + rng.below(253)) << 23) | static_cast<std::uint32_t>(rng.below(1u << 23));
    const float f = std::bit_cast<float>(bits);
    const float g = std::bit_cast<float>(bits + 1);
    const double mid = 0.5 * (static_cast<double>(f) + static_cast<double>(g));  // exact: 25 bits
    const std::string sign = rng.below(2) != 0 ? "-" : "";
    std::vector<std::string> tokens;
    char text[160];
    std::snprintf(text, sizeof text, "%.80e", mid);  // exact: the midpoint's decimal ends early
    std::string digits = significand_digits(text);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int e10 = std::atoi(std::strchr(text, 'e') + 1);
    if (digits.size() <= 19) {
      tokens.push_back(sign + digits + "e" + std::to_string(e10 - static_cast<int>(digits.size()) + 1));
      ++exact_ties;
    }
    for (int d : {8, 12, 16, 18}) {
      std::snprintf(text, sizeof text, "%.*e", d, mid);
      const std::string m = significand_digits(text);
      const int e = std::atoi(std::strchr(text, 'e') + 1) - d;
      const std::uint64_t w = std::strtoull(m.c_str(), nullptr, 10);
      for (std::uint64_t v : {w - 1, w, w + 1}) tokens.push_back(sign + std::to_string(v) + "e" + std::to_string(e));
    }
    for (const std::string& token : tokens) {
      float got = 12345.0f;
      ASSERT_TRUE(parse_real(token, got)) << token;
      const float want = std::strtof(token.c_str(), nullptr);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want)) << token;
    }
  }
  EXPECT_GT(exact_ties, 1000) << "too few exact midpoints among the cases";
}

}  // namespace
}  // namespace kelvaron
