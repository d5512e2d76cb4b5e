// The series name as the gnuplot string of the result file's
// "set title" line.
//
// gnuplot reads a script line twice before it parses it: a backquote pass
// (shell commands) and a macro pass (`@name` replaced by a variable's
// text), both of which must skip quoted text and both of which count quote
// marks naively.  The form chosen therefore never lets either pass see
// anything outside a string:
//   - a name that gnuplot reads back from a single-quoted string with
//     doubled apostrophes ('core 7.txt', 'it''s.txt') is written that way;
//     inside single quotes neither pass acts, and doubling keeps the count
//     of quote marks even;
//   - any other name (one that starts with an apostrophe or holds two in a
//     row, which gnuplot 5.4 does not read back from doubling) is written
//     as a double-quoted string in which every character but letters,
//     digits and " ._+,:/=-" is an octal escape (\047 for an apostrophe,
//     \100 for @, \140 for a backquote), so the line holds no quote mark,
//     backquote, @ or backslash sequence that either pass could act on.
// Either way gnuplot's title is exactly the name.
#pragma once

#include <string>
#include <string_view>

namespace kelvaron {

// The text after "set title ".
std::string plot_title(std::string_view name);

}  // namespace kelvaron
