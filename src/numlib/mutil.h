// The command line as one 80-character text: the program's arguments (not
// its own name) joined by single blanks from position 1, blank-filled, cut
// after position 80.  Words are maximal runs of non-blank characters; only
// the blank separates them, so an argument holding a blank gives two words.
// The program itself takes its configuration path from argv whole
// (driver/run.h); this unit keeps the word scan for callers that want it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvaron {

// A text of N characters, blank-filled on the right.
template <std::size_t N>
struct FixedText {
  std::array<char, N> chars;

  FixedText() { chars.fill(' '); }

  // The first N characters of s, blank-filled.
  static FixedText from(std::string_view s) {
    FixedText t;
    std::copy_n(s.begin(), std::min(s.size(), N), t.chars.begin());
    return t;
  }

  std::string_view text() const { return {chars.data(), N}; }

  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && chars[n - 1] == ' ') --n;
    return {chars.data(), n};
  }
};

constexpr std::size_t kCommandLineLength = 80;
using CommandLineText = FixedText<kCommandLineLength>;
// The longest argument word arg_word keeps.
constexpr std::size_t kArgumentLength = 40;
using ArgumentText = FixedText<kArgumentLength>;

// Hands the process's arguments (argv[1] .. argv[argc-1]) to arg_count and
// arg_word; called once, before them.
void set_process_arguments(int argc, const char* const* argv);

// The number of words in the command-line text (0 when there are none, or
// when the text begins with a blank).
std::int32_t arg_count();

// Word n (1-based) in a kArgumentLength-character text, cut after its
// kArgumentLength-th character; blanks when there is no word n, that is
// unless 1 <= n <= arg_count().
ArgumentText arg_word(std::int32_t n);

// The length of word n, and word n itself, uncut (up to the 80 characters of
// the command-line text); 0 and "" when there is no word n.
std::size_t arg_length(std::int32_t n);
std::string arg_word_whole(std::int32_t n);

// The same over an explicit argument list.
CommandLineText command_line_text(std::span<const std::string_view> args);
std::int32_t arg_count(std::span<const std::string_view> args);
ArgumentText arg_word(std::span<const std::string_view> args, std::int32_t n);
std::string arg_word_whole(std::span<const std::string_view> args, std::int32_t n);
std::size_t arg_length(std::span<const std::string_view> args, std::int32_t n);

}  // namespace kelvaron
