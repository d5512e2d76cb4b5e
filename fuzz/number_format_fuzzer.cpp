// The number forms of the result file, for every 4 bytes of input taken as
// the bit pattern of a float, against references built from the C
// library's correctly rounded conversions:
//  - the E-form field from "%.5E" (d.ddddd E x  ->  0.dddddd E x+1);
//  - the header number form from "%.8E": fixed notation from the same nine
//    digits for magnitudes in [0.1, 1e9), the "%.8E" text itself otherwise.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/number_format.h"
#include "fuzz_check.h"

namespace {

std::string eform_reference(float v) {
  std::string s;
  if (std::isnan(v) || std::isinf(v)) {
    s = std::signbit(v) ? "-" : "";
    s += std::isnan(v) ? "NaN" : "Inf";
    return s + std::string(static_cast<std::size_t>(kelvaron::kEFormWidth) - s.size(), ' ');
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.5E", std::fabs(static_cast<double>(v)));  // d.dddddE+xx
  const int e = v == 0.0f ? 0 : std::atoi(text + 8) + 1;
  char out[32];
  std::snprintf(out, sizeof out, "%s.%c%.5sE%c%02d", std::signbit(v) ? "-" : "0", text[0], text + 2,
                e < 0 ? '-' : '+', std::abs(e));
  return out;
}

std::string header_reference(float v) {
  if (std::isnan(v) || std::isinf(v)) return std::string(std::signbit(v) ? "-" : "") + (std::isnan(v) ? "NaN" : "Inf");
  const double d = static_cast<double>(v);
  char text[32];
  std::snprintf(text, sizeof text, "%.8E", d);
  const double m = std::fabs(d);
  if (!(m >= 0.1 && m < 1.0e9)) return text;
  const char* p = text + (text[0] == '-' ? 1 : 0);
  const std::string digits = std::string(1, p[0]) + std::string(p + 2, 8);
  const int e = std::atoi(p + 11);
  std::string s = text[0] == '-' ? "-" : "";
  if (e < 0) return s + "0." + digits;  // e == -1: nine decimals
  return s + digits.substr(0, static_cast<std::size_t>(e) + 1) + "." + digits.substr(static_cast<std::size_t>(e) + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::uint32_t bits;
    std::memcpy(&bits, data + i, 4);
    const float v = std::bit_cast<float>(bits);
    char field[kelvaron::kEFormWidth];
    kelvaron::format_eform(v, field);
    const std::string got(field, sizeof field);
    const std::string want = eform_reference(v);
    FUZZ_CHECK(got == want, "bits %08x (%.9g): E-form \"%s\", expected \"%s\"", bits, static_cast<double>(v),
               got.c_str(), want.c_str());
    const std::string header = kelvaron::format_header_number(v);
    const std::string header_want = header_reference(v);
    FUZZ_CHECK(header == header_want, "bits %08x (%.9g): header form \"%s\", expected \"%s\"", bits,
               static_cast<double>(v), header.c_str(), header_want.c_str());
  }
  return 0;
}
