#include "analysis/series_reader.h"

#include <cstdint>
#include <string>

#include "analysis/real_number.h"
#include "analysis/text_rules.h"

namespace kelvaron {

namespace {

// A cursor over the file's text with the line rules of the format: a line
// ends at LF, and a CR directly before that LF (or before the end of the
// file) belongs to the line end.
struct Cursor {
  const char* p;
  const char* end;

  bool done() const { return p == end; }
  bool at_eol() const { return at_line_end(p, end); }
  bool at_blank() const { return *p == ' ' || *p == '\t'; }

  // Moves to the start of the next line (or the end of the file).
  void next_line() {
    while (p != end && *p != '\n') ++p;
    if (p != end) ++p;
  }
  // Skips blanks, tabs and line ends: a line end counts as a blank.
  void skip_space() {
    while (p != end && (at_blank() || at_eol())) ++p;
  }
  bool at_separator() const { return at_blank() || at_eol() || *p == ',' || *p == '/'; }
};

enum class Read { ok, eof, bad };

// A repeat count: digits followed by '*'.  Returns the count (saturated, a
// pair never needs more than 2) or 0 when the token has no repeat form.
std::int32_t repeat_count(std::string_view token, std::string_view& rest) {
  const std::size_t star = token.find('*');
  if (star == std::string_view::npos || star == 0) return 0;
  std::int32_t r = 0;
  for (std::size_t i = 0; i < star; ++i) {
    if (token[i] < '0' || token[i] > '9') return 0;
    if (r < 1000) r = r * 10 + (token[i] - '0');
  }
  rest = token.substr(star + 1);
  return r == 0 ? -1 : r;
}

// One free-format read of two numbers, starting at the cursor (the start of
// a line).  Numbers not given (null values, "/") stay 0.0.
Read read_pair(Cursor& c, float (&value)[2]) {
  value[0] = value[1] = 0.0f;
  int item = 0;
  while (item < 2) {
    c.skip_space();
    if (c.done()) return Read::eof;
    if (*c.p == ',') {  // nothing before this comma: a null value
      ++item;
      ++c.p;
      continue;
    }
    if (*c.p == '/') {
      ++c.p;
      return Read::ok;
    }
    // The usual token, a plain number ending at a separator, is converted in
    // the same pass that finds its end; it has no repeat form, so the
    // general way below would read it alike.
    float v = 0.0f;
    const char* after = scan_decimal(c.p, c.end, v);
    if (after != nullptr) {
      const Cursor rest{after, c.end};
      if (rest.done() || rest.at_separator()) {
        c.p = after;
        value[item++] = v;
        if (item < 2) {
          c.skip_space();
          if (!c.done() && *c.p == ',') ++c.p;
        }
        continue;
      }
    }
    const char* start = c.p;
    while (!c.done() && !c.at_separator()) ++c.p;
    const std::string_view token(start, static_cast<std::size_t>(c.p - start));
    std::string_view number = token;
    std::int32_t count = repeat_count(token, number);
    if (count < 0) return Read::bad;  // 0*v
    const bool null_values = count > 0 && number.empty();  // r*
    if (count == 0) count = 1;
    if (!null_values && !parse_real(number, v)) return Read::bad;
    for (; count > 0 && item < 2; --count, ++item)
      if (!null_values) value[item] = v;
    if (item < 2) {
      // The separator after a value may be blanks, a line end, and one comma.
      c.skip_space();
      if (!c.done() && *c.p == ',') ++c.p;
    }
  }
  return Read::ok;
}

}  // namespace

SeriesScan scan_series(std::string_view text, SeriesStore& store) {
  store.t.clear();
  store.x.clear();
  store.npts = 0;
  store.t.reserve(nmax);
  store.x.reserve(nmax);
  // A mark before the first line would hide a "#" in column 1 and end the
  // data before it started.
  text = without_byte_order_mark(text);
  Cursor c{text.data(), text.data() + text.size()};
  // Comment header: lines whose first character is '#'.
  for (;;) {
    if (c.done()) return SeriesScan::eof_in_header;
    if (*c.p != '#') break;
    c.next_line();
  }
  float value[2];
  while (!c.done()) {
    if (read_pair(c, value) != Read::ok) break;
    if (store.npts == nmax) return SeriesScan::too_many_pairs;
    store.t.push_back(value[0]);
    store.x.push_back(value[1]);
    ++store.npts;
    c.next_line();  // whatever follows the pair on its line is ignored
  }
  return SeriesScan::ok;
}

}  // namespace kelvaron
