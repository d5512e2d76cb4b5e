/*
 * Joins separate arguments into one fixed-width text and finds the blank-separated words in it.
 * Each query builds and scans the text anew, so no word positions are kept between calls. The
 * overloads without an argument list read the list stored by set_process_arguments and find no
 * words until it has run.
 */
#include "numlib/mutil.h"

#include <string>
#include <vector>

namespace kelvaron {

namespace {

std::vector<std::string_view>& process_arguments() {
  static std::vector<std::string_view> args;
  return args;
}

constexpr std::size_t kLength = kCommandLineLength;

struct Word {
  std::size_t start, end;
};

// The words of the text, in order.  A text that begins with a blank counts
// no words, although a word may follow the blank.
std::vector<Word> words_of(const CommandLineText& text) {
  std::vector<Word> words;
  if (text.chars[0] == ' ') return words;
  for (std::size_t i = 0; i < kLength;) {
    while (i < kLength && text.chars[i] == ' ') ++i;
    if (i == kLength) break;
    const std::size_t start = i;
    while (i < kLength && text.chars[i] != ' ') ++i;
    // The end is one past the last character: "ab c" gives {0, 2} and {3, 4}.
    words.push_back({start, i});
  }
  return words;
}

}  // namespace

void set_process_arguments(int argc, const char* const* argv) {
  auto& args = process_arguments();
  args.clear();
  // The stored views point into the argv strings without copying them, so those strings must
  // outlive every later query.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
}

CommandLineText command_line_text(std::span<const std::string_view> args) {
  std::string joined;
  // The loop may overshoot 80 characters within one argument; from cuts the rest. An empty first
  // argument leaves a leading blank, so words_of then finds nothing.
  for (std::size_t i = 0; i < args.size() && joined.size() < kLength; ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  return CommandLineText::from(joined);
}

std::int32_t arg_count(std::span<const std::string_view> args) {
  return static_cast<std::int32_t>(words_of(command_line_text(args)).size());
}

std::string arg_word_whole(std::span<const std::string_view> args, std::int32_t n) {
  const CommandLineText text = command_line_text(args);
  const std::vector<Word> words = words_of(text);
  // Tested before the subtraction below, since n = 0 would otherwise become a huge index.
  if (n < 1 || static_cast<std::size_t>(n) > words.size()) return {};
  const Word w = words[static_cast<std::size_t>(n - 1)];
  return std::string(text.text().substr(w.start, w.end - w.start));
}

ArgumentText arg_word(std::span<const std::string_view> args, std::int32_t n) {
  return ArgumentText::from(arg_word_whole(args, n));
}

std::size_t arg_length(std::span<const std::string_view> args, std::int32_t n) {
  return arg_word_whole(args, n).size();
}

std::int32_t arg_count() { return arg_count(process_arguments()); }

ArgumentText arg_word(std::int32_t n) { return arg_word(process_arguments(), n); }

std::size_t arg_length(std::int32_t n) { return arg_length(process_arguments(), n); }

std::string arg_word_whole(std::int32_t n) { return arg_word_whole(process_arguments(), n); }

}  // namespace kelvaron
