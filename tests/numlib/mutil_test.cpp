// The command line as one 80-character text, and its words.
#include "numlib/mutil.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaron {
namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// The alphabet repeats after 26 characters, so letters(30) ends in "zabcd". Starting at 'k' the
// run passes 'z' into other characters such as '{', but none of them is a blank, so the result is
// still one word.
std::string letters(std::size_t n, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + static_cast<char>(i % 26));
  return s;
}

// One command line with the words expected from it; the size of words is also the expected count.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> words;  // as seen in the 80 characters, uncut
};

// Arguments are joined by one blank before the cut at 80. The 45 one-letter words would take 45 +
// 44 = 89 characters; word k stands at position 2k - 1, so the 40th is at 79 and the 41st, at 81,
// is lost.
std::vector<Case> cases() {
  const std::string a30 = letters(30), b30 = letters(30, 'A');
  return {
      {"no arguments", {}, {}},
      {"two arguments", {"a.cfg", "extra"}, {"a.cfg", "extra"}},
      {"45 characters", {letters(45)}, {letters(45)}},
      {"argument holding a blank", {"my file.cfg"}, {"my", "file.cfg"}},
      // A user's quotation marks are characters of the words.
      {"quotation marks", {"\"my file.cfg\""}, {"\"my", "file.cfg\""}},
      {"runs of blanks", {"a", "", "  b  "}, {"a", "b"}},
      {"trailing blank", {"a.cfg", ""}, {"a.cfg"}},
      {"only a blank separates", {"a\tb", "c\nd"}, {"a\tb", "c\nd"}},
      // 30 + 1 + 30 + 1 + 30 = 92: the third word starts at position 63 and
      // only its first 18 characters are seen.
      {"third word cut at 80", {a30, b30, letters(30, 'k')}, {a30, b30, letters(18, 'k')}},
      {"word in positions 79 and 80", {letters(77), "xyz"}, {letters(77), "xy"}},
      {"one character in position 80", {letters(78), "xyz"}, {letters(78), "x"}},
      {"word starting at 81 unseen", {letters(79), "xyz", "more"}, {letters(79)}},
      {"one word of 80", {letters(80)}, {letters(80)}},
      {"one word of 100", {letters(100)}, {letters(80)}},
      {"many short words", std::vector<std::string>(45, "w"), std::vector<std::string>(40, "w")},
      // The count is 0 when the text begins with a blank, whatever follows,
      // and there is then no word to return either.
      {"empty argument", {""}, {}},
      {"empty first argument", {"", "a.cfg"}, {}},
      {"leading blank", {" a.cfg"}, {}},
  };
}

// The views point into the strings of args, so that vector must outlive them; a temporary may be
// passed only within a single full expression.
std::vector<std::string_view> views(const std::vector<std::string>& args) {
  return {args.begin(), args.end()};
}

TEST(CommandLine, Words) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string_view> args = views(c.args);
    const auto n = static_cast<std::int32_t>(c.words.size());
    EXPECT_EQ(arg_count(args), n);
    // Words are numbered from 1, while the vector of expected words starts at 0.
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::string& word = c.words[static_cast<std::size_t>(i - 1)];
      SCOPED_TRACE(i);
      // Padding first and cutting afterwards gives exactly 40 characters: "a.cfg" gains 35 blanks,
      // and a word of 45 loses its last 5. The whole word and its length are limited only by the
      // 80-character text.
      EXPECT_EQ(arg_word(args, i).text(), (word + blanks(40)).substr(0, 40));
      EXPECT_EQ(arg_word_whole(args, i), word);
      EXPECT_EQ(arg_length(args, i), word.size());
    }
    // Numbers outside 1 to n give blanks, an empty string and length 0. With no words, n + 1 is 1,
    // so even the first word is absent.
    for (const std::int32_t i : {0, -1, INT_MIN, n + 1, n + 2, INT_MAX}) {
      SCOPED_TRACE(i);
      EXPECT_EQ(arg_word(args, i).text(), blanks(40));
      EXPECT_EQ(arg_word_whole(args, i), "");
      EXPECT_EQ(arg_length(args, i), 0u);
    }
  }
}

TEST(CommandLine, Text) {
  const std::vector<std::string> none;
  EXPECT_EQ(command_line_text(views(none)).text(), blanks(80));
  const std::vector<std::string> two = {"a.cfg", "extra"};
  // 5 + 1 + 5 = 11 characters, leaving 69 blanks.
  EXPECT_EQ(command_line_text(views(two)).text(), "a.cfg extra" + blanks(69));
  const std::vector<std::string> long_args = {letters(50), letters(50, 'A')};
  // 50 + 1 leaves room for 29 of the second argument's 50 characters.
  EXPECT_EQ(command_line_text(views(long_args)).text(), letters(50) + " " + letters(29, 'A'));
}

// The process's own arguments: argv[0], the program's name, is not one of
// them.
TEST(CommandLine, ProcessArguments) {
  // 45 + 4 = 49 characters, more than the 40 of arg_word. The string is named so that its pointer
  // in argv stays valid throughout the test.
  const std::string long_path = letters(45) + ".cfg";
  const char* argv[] = {"kelvaron", "run.cfg", long_path.c_str()};
  set_process_arguments(3, argv);
  EXPECT_EQ(arg_count(), 2);
  EXPECT_EQ(arg_word(1).text(), "run.cfg" + blanks(33));
  EXPECT_EQ(arg_word(2).text(), long_path.substr(0, 40));
  EXPECT_EQ(arg_word_whole(2), long_path);
  EXPECT_EQ(arg_length(2), 49u);
  EXPECT_EQ(arg_word(3).text(), blanks(40));

  // A second call replaces the first. The count decides: argv still holds three entries, but only
  // the program's name is taken into account.
  set_process_arguments(1, argv);
  EXPECT_EQ(arg_count(), 0);
  EXPECT_EQ(arg_word(1).text(), blanks(40));
  EXPECT_EQ(arg_length(1), 0u);
}

}  // namespace
}  // namespace kelvaron
