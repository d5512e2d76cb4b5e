// The configuration reader on arbitrary bytes.  Besides the sanitizers:
//  - an error names a line of the file and is one printable line (no
//    control character, well-formed UTF-8);
//  - an accepted group holds names without NUL or trailing blanks,
//    and, with varconf, an alpha inside (0, 1);
//  - the accepted values, written back as a configuration, read back as the
//    same values (every name the reader stores can be written and read).
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/config_reader.h"
#include "common/printable.h"
#include "fuzz_check.h"

namespace {

using kelvaron::Cfg;

std::string quoted(std::string_view name, char mark) {
  std::string s(1, mark);
  for (char c : name) {
    s += c;
    if (c == mark) s += mark;
  }
  return s + mark;
}

std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

int line_count(std::string_view text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  if (!text.empty() && text.back() != '\n') ++n;
  return n < 1 ? 1 : n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Cfg cfg;
  const auto error = kelvaron::parse_config(text, cfg);
  if (error) {
    FUZZ_CHECK(error->line >= 1 && error->line <= line_count(text), "line %d of %d", error->line,
               line_count(text));
    FUZZ_CHECK(!error->message.empty(), "empty message");
    // No control character and nothing but whole UTF-8 characters: the
    // message is its own masked form.
    FUZZ_CHECK(kelvaron::printable(error->message) == error->message, "unmasked bytes in the message \"%s\"",
               error->message.c_str());
    return 0;
  }
  for (std::string_view name : {cfg.fnin, cfg.fnout}) {
    FUZZ_CHECK(name.empty() || name.back() != ' ', "name with a trailing blank");
    FUZZ_CHECK(name.find('\0') == std::string_view::npos, "NUL in a name");
  }
  if (cfg.varconf != 0) {
    FUZZ_CHECK(cfg.alpha > 0.0f && cfg.alpha < 1.0f, "alpha %.9g accepted", static_cast<double>(cfg.alpha));
  }

  // Write the values back, with the other quote mark and in another order.
  const std::string again = "&CFG varconf = " + std::string(cfg.varconf != 0 ? ".true." : "F") +
                            "\n fnout = " + quoted(cfg.fnout, '"') + ", alpha = " + number(cfg.alpha) +
                            "\n fnin = " + quoted(cfg.fnin, '\'') + " tseg=" + number(cfg.tseg) +
                            " ! comment\n&end\n";
  Cfg back;
  const auto error_back = kelvaron::parse_config(again, back);
  FUZZ_CHECK(!error_back, "written back, refused at line %d: %s", error_back->line, error_back->message.c_str());
  FUZZ_CHECK(same_bits(back.tseg, cfg.tseg) && same_bits(back.alpha, cfg.alpha), "numbers changed");
  FUZZ_CHECK(back.fnin == cfg.fnin && back.fnout == cfg.fnout, "names changed");
  FUZZ_CHECK((back.varconf != 0) == (cfg.varconf != 0), "varconf changed");
  return 0;
}
