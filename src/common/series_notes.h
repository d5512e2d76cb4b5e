// What the series reader saw that the pairs do not show: where and why the
// data ended, lines read otherwise than they look, and the times' order.
// The reader fills it; its warnings and the scan's diagnostics read it.
#pragma once

#include <cstdint>
#include <string>

namespace kelvaron {

// Why the data ended where the file held more, when a reason is plain.
enum class StopHint {
  none,
  cr_line_ends,          // the line holds CRs: the file's line ends are CR only
  blank_before_hash,     // a "#" line that starts with a blank or a tab
  empty_line_in_header,  // a "#" line after an empty line below the header
  semicolon,             // ";" is not a separator
  header_without_hash,   // text before any pair: a header line without "#"
  missing_value,         // NA, N/A, "-", "?" and the like for a missing value
};

// What the reader saw that the pairs do not show.  Lines are 1-based;
// points are 0-based indices into the store; 0 / -1 where there is none.
struct SeriesNotes {
  std::int64_t stop_line = 0;     // the data ended here, at a token that is no number
  std::string stop_token;         // that token (at most 200 characters of it)
  std::int64_t unread_lines = 0;  // non-blank lines after stop_line
  StopHint hint = StopHint::none;
  bool bare_cr = false;  // a CR not before a LF or the end of the file

  std::int64_t one_number_line = 0;     // first line whose pair took its second value later
  std::int64_t one_number_partner = 0;  // the line that gave that second value
  std::int64_t one_number_count = 0;
  std::int64_t extra_line = 0;  // first line with numbers after its pair
  std::int64_t extra_count = 0;
  bool extra_with_comma = false;  // that line holds a comma
  std::int64_t dropped_line = 0;  // a last single number, dropped

  std::int64_t first_nan_time_point = -1;  // first point whose time is NaN, and its line
  std::int64_t first_nan_time_line = 0;
  std::int64_t first_fall_point = -1;  // first point whose time is below the one before
  std::int64_t first_fall_line = 0;
  std::int64_t fall_count = 0;

  // A value stored as the first value read although its text is another
  // number (single precision's spacing there is wider than their
  // difference), its line and both texts; 0 where none was seen.
  std::int64_t erased_line = 0;
  std::string erased_text;
  std::string erased_first_text;
};

}  // namespace kelvaron
