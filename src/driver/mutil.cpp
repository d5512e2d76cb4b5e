/*
 * Treats the arguments as one text: they are joined with single blanks, and words are then found
 * by scanning that text for blanks, no further than kLength characters. So an argument that itself
 * holds a blank counts as several words. The functions taking a span do the work; those without
 * one apply them to the list kept by set_process_arguments, which is empty until that has been
 * called.
 */
#include "driver/mutil.h"

#include <string>
#include <vector>

namespace kelvaron {

namespace {

std::vector<std::string_view>& process_arguments() {
  static std::vector<std::string_view> args;
  return args;
}

constexpr std::size_t kLength = 80;

// Position (0-based) of the first blank, or kLength when there is none.
std::size_t first_blank(const CommandLineText& text) {
  for (std::size_t i = 0; i < kLength; ++i)
    if (text.chars[i] == ' ') return i;
  return kLength;
}

}  // namespace

void set_process_arguments(int argc, const char* const* argv) {
  auto& args = process_arguments();
  args.clear();
  // Starts at 1 to leave out the program's name. The views point into argv, whose strings must
  // outlive every later query.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
}

CommandLineText command_line_text(std::span<const std::string_view> args) {
  std::string joined;
  // Stops once kLength characters are joined, since no scan looks further.
  for (std::size_t i = 0; i < args.size() && joined.size() < kLength; ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  return CommandLineText::from(joined);
}

std::int32_t arg_count(std::span<const std::string_view> args) {
  const CommandLineText text = command_line_text(args);
  const std::size_t p = first_blank(text);
  if (p == 0) return 0;
  // The first word ends at p and is counted beforehand. For "ab  c", p is 2, the blanks are
  // skipped to 4, and the count becomes 2.
  std::int32_t count = 1;
  std::size_t i = p;
  while (i < kLength) {
    while (i < kLength && text.chars[i] == ' ') ++i;
    if (i == kLength) break;
    ++count;
    while (i < kLength && text.chars[i] != ' ') ++i;
  }
  return count;
}

std::string arg_word_whole(std::span<const std::string_view> args, std::int32_t n) {
  const CommandLineText text = command_line_text(args);
  const std::string_view all = text.text();
  const std::size_t p = first_blank(text);
  // A text that begins with a blank counts no words (arg_count), so it has
  // no word n either, although a word may follow the blank.
  if (n < 1 || p == 0) return {};
  if (n == 1) return std::string(all.substr(0, p));
  std::int32_t word = 1;
  std::size_t i = p;
  while (i < kLength) {
    while (i < kLength && text.chars[i] == ' ') ++i;
    if (i == kLength) break;
    const std::size_t start = i;
    while (i < kLength && text.chars[i] != ' ') ++i;
    // A word still running at kLength ends there.
    if (++word == n) return std::string(all.substr(start, i - start));
  }
  return {};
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
