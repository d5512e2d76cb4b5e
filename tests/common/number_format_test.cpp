#include "common/number_format.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/splitmix64.h"

namespace kelvaron {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool long_tests() {
  const char* v = std::getenv("KELVARON_LONG_TESTS");
  return v != nullptr && std::string(v) == "1";
}

std::string eform(float v) {
  char field[kEFormWidth];
  format_eform(v, field);
  return std::string(field, kEFormWidth);
}

// The reference field from the C library: "%.5E" gives d.ddddde+XX with the
// six digits correctly rounded (exact ties to even); the same digits as
// 0.dddddd carry an exponent one higher.
std::string reference_eform(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5E", std::fabs(static_cast<double>(v)));
  int exponent = std::atoi(text + 8) + 1;
  if (v == 0.0f) exponent = 0;
  char field[32];
  std::snprintf(field, sizeof field, "%s.%c%.5sE%c%02d", std::signbit(v) ? "-" : "0", text[0], text + 2,
                exponent < 0 ? '-' : '+', std::abs(exponent));
  return field;
}

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
std::uint32_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }

using Bits = test::SplitMix64;

// Compares the values in `values` with the reference on all hardware
// threads; returns the mismatches (at most a few are kept).
struct Mismatch {
  float v;
  std::string got, want;
};
std::vector<Mismatch> compare_all(const std::vector<float>& values) {
  const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<std::vector<Mismatch>> found(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (std::size_t i = t; i < values.size(); i += threads) {
        const std::string got = eform(values[i]);
        const std::string want = reference_eform(values[i]);
        if (got != want && found[t].size() < 5) found[t].push_back({values[i], got, want});
      }
    });
  }
  for (auto& th : pool) th.join();
  std::vector<Mismatch> all;
  for (auto& f : found) all.insert(all.end(), f.begin(), f.end());
  return all;
}

void expect_no_mismatch(const std::vector<float>& values, const char* what) {
  const auto bad = compare_all(values);
  for (const auto& m : bad)
    ADD_FAILURE() << what << ": bits 0x" << std::hex << bits_of(m.v) << std::dec << " (" << m.v << ") gave \""
                  << m.got << "\", the C library \"" << m.want << "\"";
  std::printf("[ checked  ] %s: %zu values against %%.5E\n", what, values.size());
}

// Every finite float whose exact value lies halfway between two six-digit
// fractions, i.e. has exactly seven significant digits ending in 5:
//   D (a whole number of seven digits ending in 5),
//   10 D (exact while 5 D < 2^24),
//   m 2^-n with m odd and m 5^n of seven digits (then m 2^-n = m 5^n 10^-n).
std::vector<float> all_ties() {
  std::vector<float> ties;
  for (std::uint32_t d = 1000005; d <= 9999995; d += 10) ties.push_back(static_cast<float>(d));
  for (std::uint32_t d = 1000005; 5 * d < (1u << 24); d += 10) ties.push_back(static_cast<float>(d) * 10.0f);
  std::uint64_t five_n = 1;
  for (int n = 1; n <= 10; ++n) {
    five_n *= 5;
    const std::uint64_t m_lo = (1000000 + five_n - 1) / five_n;
    for (std::uint64_t m = m_lo | 1; m * five_n < 10000000; m += 2)
      ties.push_back(std::ldexp(static_cast<float>(m), -n));
  }
  return ties;
}

// ------------------------------------------------------------------ E-form

struct FieldCase {
  float v;
  const char* field;
  const char* why;
};

TEST(EForm, Examples) {
  const FieldCase cases[] = {
      {5.25f, "0.525000E+01", "positive value fills 12 columns"},
      {3.2145f, "0.321450E+01", "row example"},
      {0.0123f, "0.123000E-01", "row example"},
      {0.125f, "0.125000E+00", ""},
      {6.0f, "0.600000E+01", ""},
      {-0.75f, "-.750000E+00", "negative drops the leading 0"},
      {0.0f, "0.000000E+00", "zero"},
      {-99999.0f, "-.999990E+05", "fill value"},
      {1.0f, "0.100000E+01", ""},
      {0.1f, "0.100000E+00", ""},
      {1.0e-10f, "0.100000E-09", "negative two-digit exponent"},
      {3.4028235e38f, "0.340282E+39", "largest float"},
      {-3.4028235e38f, "-.340282E+39", ""},
      {1.17549435e-38f, "0.117549E-37", "smallest normal"},
      {1.4e-45f, "0.140130E-44", "smallest subnormal"},
      {999999.5f, "0.100000E+07", "exact tie at the carry: up to the even 1000000"},
      {999999.4375f, "0.999999E+06", "below the carry"},
      {0.99999994f, "0.100000E+01", "rounds into a new digit"},
      {1234565.0f, "0.123456E+07", "exact tie, 6 is even: stays"},
      {1234575.0f, "0.123458E+07", "exact tie, 7 is odd: up"},
      {0.001953125f, "0.195312E-02", "2^-9, exact tie: stays"},
      {0.0009765625f, "0.976562E-03", "2^-10, exact tie: stays"},
      {-1234565.0f, "-.123456E+07", "negative tie"},
      {kNaN, "NaN         ", "NaN at the left"},
      {-kNaN, "-NaN        ", "sign bit set, as a one-point window's variance"},
      {kInf, "Inf         ", ""},
      {-kInf, "-Inf        ", ""},
      // The sign bit decides, as for NaN and Inf.
      {-0.0f, "-.000000E+00", "negative zero"},
  };
  for (const auto& c : cases) EXPECT_EQ(eform(c.v), c.field) << c.v << " (" << c.why << ")";
}

TEST(EForm, WritesExactlyTwelveCharacters) {
  for (float v : {5.25f, -0.75f, 0.0f, kNaN, -kInf, 1.4e-45f, -3.4028235e38f}) {
    char buf[kEFormWidth + 8];
    std::memset(buf, '#', sizeof buf);
    format_eform(v, buf + 4);
    EXPECT_EQ(std::string(buf, 4), "####") << v;
    EXPECT_EQ(std::string(buf + 4 + kEFormWidth, 4), "####") << v;
    EXPECT_EQ(std::string(buf + 4, kEFormWidth).find('\0'), std::string::npos) << v;
  }
}

TEST(EForm, MatchesTheCLibraryOnRandomFloats) {
  // Uniform bit patterns (every binade equally likely, sign included), and
  // as many again drawn from the subnormals.
  const std::size_t n = long_tests() ? (std::size_t{1} << 26) : 1000000;
  std::vector<float> values;
  values.reserve(n + n / 8);
  Bits bits{20261222};
  while (values.size() < n) {
    const auto b = static_cast<std::uint32_t>(bits.next());
    const float v = from_bits(b);
    if (std::isfinite(v)) values.push_back(v);
  }
  for (std::size_t i = 0; i < n / 8; ++i) {
    const auto b = static_cast<std::uint32_t>(bits.next());
    values.push_back(from_bits(b & 0x807FFFFFu));
  }
  expect_no_mismatch(values, "random floats");
}

TEST(EForm, MatchesTheCLibraryAtCarriesAndPowersOfTen) {
  // Around each point where the six digits roll over into a new digit
  // (0.9999995 times a power of ten), around each power of ten, and around
  // each half-way point of a few six-digit fractions per decade.
  const int steps = long_tests() ? 4096 : 64;
  std::vector<float> values;
  Bits bits{7};
  for (int e = -46; e <= 39; ++e) {
    std::vector<std::string> centres = {"9.999995e" + std::to_string(e - 1), "1e" + std::to_string(e),
                                        "1.000005e" + std::to_string(e)};
    for (int k = 0; k < 8; ++k) {
      const unsigned d = 100000u + static_cast<unsigned>(bits.next() % 900000u);
      char text[32];
      std::snprintf(text, sizeof text, "%u.%05u5e%d", d / 100000u, d % 100000u, e - 1);
      centres.push_back(text);
    }
    for (const auto& c : centres) {
      const float centre = std::strtof(c.c_str(), nullptr);
      if (!std::isfinite(centre) || centre == 0.0f) continue;
      float up = centre, down = centre;
      for (int i = 0; i < steps; ++i) {
        values.push_back(up);
        values.push_back(-down);
        up = std::nextafter(up, kInf);
        down = std::nextafter(down, 0.0f);
        if (!std::isfinite(up)) break;
      }
    }
  }
  expect_no_mismatch(values, "carries, powers of ten, half-way points");
}

TEST(EForm, ExactTiesGoToTheEvenDigit) {
  // The C library rounds an exact tie to even; so must we.  By default one
  // tie in eight (with its neighbours), all 2.26 million with long tests.
  const std::vector<float> ties = all_ties();
  ASSERT_GT(ties.size(), 2200000u);
  const std::size_t stride = long_tests() ? 1 : 8;
  std::vector<float> values;
  for (std::size_t i = 0; i < ties.size(); i += stride) {
    const float t = ties[i];
    values.push_back(t);
    values.push_back(-t);
    if (i % (stride * 4) == 0) {
      values.push_back(std::nextafter(t, 0.0f));
      values.push_back(std::nextafter(t, kInf));
    }
  }
  expect_no_mismatch(values, "exact ties and neighbours");
}

// ------------------------------------------------------ header number form

struct HeaderCase {
  float v;
  const char* text;
};

TEST(HeaderNumber, Examples) {
  const HeaderCase cases[] = {
      {10.0f, "10.0000000"},
      {0.5f, "0.500000000"},
      {2.5f, "2.50000000"},
      {123456789.0f, "123456792."},
      {0.0f, "0.00000000E+00"},
      {0.05f, "5.00000007E-02"},
      {1.0e9f, "1.00000000E+09"},
      {0.1f, "0.100000001"},  // the float nearest 0.1 lies above 0.1
      {std::nextafter(0.1f, 0.0f), "9.99999940E-02"},
      {std::nextafter(1.0e9f, 0.0f), "999999936."},
      {1.0f, "1.00000000"},
      {0.99999994f, "0.999999940"},
      {std::nextafter(10.0f, 0.0f), "9.99999905"},
      {99999.9922f, "99999.9922"},
      {12000.0f, "12000.0000"},
      {3.4028235e38f, "3.40282347E+38"},
      {1.4e-45f, "1.40129846E-45"},
      {1.0e-10f, "1.00000001E-10"},
      {-10.0f, "-10.0000000"},
      {-0.05f, "-5.00000007E-02"},
      {-123456789.0f, "-123456792."},
      {-1.0e9f, "-1.00000000E+09"},
      {-0.1f, "-0.100000001"},
      {-0.0f, "-0.00000000E+00"},  // the sign bit decides, as for NaN
      {kNaN, "NaN"},
      {-kNaN, "-NaN"},
      {kInf, "Inf"},
      {-kInf, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_header_number(c.v), c.text) << c.v;
}

// The nine significant digits of |v| as "%.8E" gives them, and its exponent.
void reference_digits(float v, std::string& digits, int& exponent) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8E", std::fabs(static_cast<double>(v)));
  digits = std::string(1, text[0]) + std::string(text + 2, 8);
  exponent = std::atoi(text + 11);
}

TEST(HeaderNumber, NineCorrectDigitsInTheRightForm) {
  // For every sampled float: the form follows the magnitude (fixed for
  // [0.1, 1e9)), the nine digits are the correctly rounded ones, and the
  // text reads back as the same float.
  Bits bits{99};
  int fixed = 0, exponent_form = 0;
  for (int i = 0; i < 200000; ++i) {
    const float v = from_bits(static_cast<std::uint32_t>(bits.next()));
    if (!std::isfinite(v)) continue;
    const std::string s = format_header_number(v);
    ASSERT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
    EXPECT_EQ(s.find(' '), std::string::npos) << s;
    EXPECT_EQ(s[0] == '-', std::signbit(v)) << s;
    std::string digits;
    int e = 0;
    reference_digits(v, digits, e);
    const std::string body = s.substr(s[0] == '-' ? 1 : 0);
    const double m = std::fabs(static_cast<double>(v));
    if (m >= 0.1 && m < 1.0e9) {
      ++fixed;
      ASSERT_EQ(body.find('E'), std::string::npos) << s;
      std::string plain = body;
      const auto point = plain.find('.');
      ASSERT_NE(point, std::string::npos) << s;
      plain.erase(point, 1);
      if (e < 0) {  // 0.ddddddddd
        EXPECT_EQ(body.substr(0, 2), "0.") << s;
        plain.erase(0, 1);
        ASSERT_EQ(e, -1) << s;
      } else {
        EXPECT_EQ(point, static_cast<std::size_t>(e) + 1) << s;
      }
      EXPECT_EQ(plain, digits) << s;
    } else {
      ++exponent_form;
      char want[32];
      std::snprintf(want, sizeof want, "%c.%sE%c%02d", digits[0], digits.substr(1).c_str(), e < 0 ? '-' : '+',
                    std::abs(e));
      EXPECT_EQ(body, want) << v;
    }
  }
  EXPECT_GT(fixed, 10000);
  EXPECT_GT(exponent_form, 10000);
}

TEST(HeaderNumber, EveryDecadeOfTheFixedRange) {
  // Both ends of each decade, where the count of integer digits changes.
  for (int e = -1; e <= 8; ++e) {
    const float p = std::strtof(("1e" + std::to_string(e)).c_str(), nullptr);
    for (float v : {p, std::nextafter(p, 0.0f), std::nextafter(p, kInf)}) {
      if (static_cast<double>(v) < 0.1) continue;
      const std::string s = format_header_number(v);
      std::string digits = s;
      digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
      digits.erase(0, digits.find_first_not_of('0'));
      EXPECT_EQ(digits.size(), 9u) << s;
      EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
    }
  }
}

}  // namespace
}  // namespace kelvaron
