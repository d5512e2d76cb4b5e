#include "input/spread_watch.h"

#include <cstdlib>

namespace kelvaron {

namespace {

// The text's number in double precision (the first value's and the later
// one's differ in it when their texts are different numbers); NaN for a
// text strtod does not read whole.
double wide_value(std::string_view text, char point) {
  std::string s(text);
  if (point == ',') {
    for (char& c : s)
      if (c == ',') c = '.';
  }
  for (char& c : s)
    if (c == 'd' || c == 'D') c = 'e';  // Fortran's exponent letter
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() ? v : std::nan("");
}

}  // namespace

void SpreadWatch::look(float x, std::string_view text, std::int64_t line) {
  if (found_line_ != 0) return;
  if (!started_) {
    if (std::isnan(x)) return;
    started_ = true;
    first_ = x;
    first_text_.assign(text);
    return;
  }
  if (!differs(text)) return;
  found_line_ = line;
  found_text_.assign(text);
}

// The text is another number than the first value's.
bool SpreadWatch::differs(std::string_view text) const {
  if (text == first_text_) return false;
  const double a = wide_value(first_text_, point_);
  const double b = wide_value(text, point_);
  return !(std::isnan(a) || std::isnan(b) || a == b);
}

void SpreadWatch::note(SeriesNotes& notes) const {
  if (found_line_ == 0) return;
  notes.erased_line = found_line_;
  notes.erased_text = found_text_;
  notes.erased_first_text = first_text_;
}

}  // namespace kelvaron
