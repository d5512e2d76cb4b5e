// Names as messages show them: control characters and broken UTF-8 masked,
// printable text and UTF-8 letters kept.
#include "common/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvaron {
namespace {

TEST(Printable, MasksControlsAndBrokenUtf8Only) {
  using namespace std::string_literals;
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain name_1.txt", "plain name_1.txt"},
      {"\x1b[31mred\x1b[0m", "?[31mred?[0m"},                              // escape sequences
      {"a\tb\nc\rd\x7f"s, "a?b?c?d?"},                                   // C0 and DEL
      {"a\0b"s, "a?b"},                                                  // NUL
      {"donn\xc3\xa9" "es \xe2\x82\xac \xf0\x9f\x98\x80", "donn\xc3\xa9" "es \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\x9b" "2J", "??2J"},                                          // C1 CSI, two bytes
      {"\x9b" "2J", "?2J"},                                               // a lone C1 byte
      {"\xc2\xa0", "\xc2\xa0"},                                           // U+00A0, the first after C1
      {"\xc0\xaf \xe0\x80\xaf", "?? ???"},                                // overlong forms
      {"\xed\xa0\x80", "???"},                                            // a surrogate
      {"\xf4\x90\x80\x80", "????"},                                       // beyond U+10FFFF
      {"\xe2\x82", "??"},                                                 // cut at the end
      {"\xff\xfe", "??"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

TEST(Printable, ReasonLine) {
  EXPECT_EQ(file_reason_line("d\x1b/r.res", "No such file or directory"), "kelvaron: d?/r.res: No such file or directory");
}

}  // namespace
}  // namespace kelvaron
