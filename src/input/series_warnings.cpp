/*
 * Turns what a reader noted about a file into messages for the user, appended to a list that the
 * caller owns. In series_warnings a count or line number of zero means that nothing was noted, and
 * each note above zero adds one message; the new messages are then sorted by line. table_warnings
 * adds at most one message, however many pairs were left out.
 */
#include "input/series_warnings.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace kelvaron {

namespace {

std::string lines_word(std::int64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }
std::string pairs_word(std::int64_t n) { return std::to_string(n) + (n == 1 ? " pair" : " pairs"); }

// Each hint brings its own leading semicolon, so it can be put straight after a finished message,
// and none adds nothing. The last return covers a value outside the enumeration.
const char* hint_text(StopHint h) {
  switch (h) {
    case StopHint::none: return "";
    case StopHint::cr_line_ends: return "; the line ends of the file are CR only: save it with LF or CR LF line ends";
    case StopHint::blank_before_hash: return "; a comment line must start with # in its first column";
    case StopHint::empty_line_in_header: return "; an empty line ends the comment header: remove it or start it with #";
    case StopHint::semicolon:
      return "; a semicolon is not a separator: separate values by blanks, tabs or one comma, and write decimals "
             "with a point";
    case StopHint::header_without_hash: return "; a header line must start with # in its first column";
    case StopHint::missing_value: return "; write a missing value as NaN";
  }
  return "";
}

}  // namespace

void series_warnings(std::string_view file, const SeriesNotes& notes, std::int32_t npts, Warnings& out) {
  const std::string name(file);
  // Only the entries from this index on are sorted below: with 3 warnings already in the list,
  // those 3 keep their places. An index still holds after push_back has grown the list, where an
  // iterator may not.
  const std::size_t first = out.size();
  if (notes.one_number_count > 0) {
    out.push_back({name, notes.one_number_line,
                   "one number on this line: its pair takes the second value from line " +
                       std::to_string(notes.one_number_partner) + ", and every later pair may be shifted" +
                       more_like_it(notes.one_number_count)});
  }
  if (notes.extra_count > 0) {
    std::string text = "more than two numbers on this line: only the first two are read";
    if (notes.extra_with_comma)
      text += " (a comma separates values, so a decimal comma or a thousands separator splits a number)";
    out.push_back({name, notes.extra_line, text + more_like_it(notes.extra_count)});
  }
  if (notes.stop_line > 0) {
    out.push_back({name, notes.stop_line,
                   "the data end here at \"" + excerpt(notes.stop_token) +
                       "\", which is not a number: " + pairs_word(npts) + " read, " + lines_word(notes.unread_lines) +
                       " with text after this one not read" + hint_text(notes.hint)});
  }
  if (notes.dropped_line > 0) {
    out.push_back({name, notes.dropped_line, "the file ends after one number of a pair: it is dropped"});
  }
  // In the order of their lines, as a reader goes through the file.
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                   [](const Warning& a, const Warning& b) { return a.line < b.line; });
}

void table_warnings(std::string_view file, const TableNotes& notes, Warnings& out) {
  // One pair left out reads "this pair is left out: ..."; three read "3 pairs are left out ...".
  // Either way the reason is that of the first.
  if (notes.left_out == 0) return;
  const std::string text = notes.left_out == 1
                               ? "this pair is left out: " + notes.left_out_why
                               : pairs_word(notes.left_out) + " are left out for a missing time or value, the first " +
                                     "here: " + notes.left_out_why;
  out.push_back({std::string(file), notes.left_out_line, text});
}

}  // namespace kelvaron
