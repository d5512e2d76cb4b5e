// parse_real takes a short way for numbers of up to about seven digits with
// a small power of ten and hands the rest to std::from_chars; both must give
// the correctly rounded float.  from_chars is the reference here, on random
// tokens of every shape the grammar allows and on the edges of the short way.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>

#include "input/real_number.h"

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

}  // namespace
}  // namespace kelvaron
