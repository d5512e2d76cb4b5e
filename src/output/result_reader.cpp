/*
 * Turns the text of a result back into columns of numbers, by two routes that fill the same
 * ResultColumns. Blank-separated rows pass through read_rows, which cuts the text into lines, to
 * read_row, which stores each number as soon as it is parsed. Plain tables pass through
 * read_result_table to read_table_row, which stores a line only once it is whole. Where the
 * columns are given by name, their names are checked first, since they decide the number of fields
 * and the size of out.extra that the row readers index.
 */
#include "output/result_reader.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "input/real_number.h"

namespace kelvaron {

namespace {

// np: one to ten digits and at most INT32_MAX.
bool parse_count(std::string_view token, std::int32_t& out) {
  // The cap on length comes before the arithmetic: ten digits make at most 9999999999, which fits
  // std::int64_t, so v cannot overflow before it is compared with INT32_MAX. Leading zeros count
  // toward the ten.
  if (token.empty() || token.size() > 10) return false;
  std::int64_t v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The column header's words may end in its line end.
bool is_space(char c) { return is_blank(c) || c == '\r' || c == '\n'; }

// Reads one line into `out`; false when it is not a row of `fields`: four,
// the limits' two when `limits`, then the extra columns.
bool read_row(std::string_view line, int fields, bool limits, ResultColumns& out) {
  // Indexed by field number, so np's place, which has another type, holds a null that the field ==
  // 3 branch keeps from being used.
  std::vector<float>* const reals[] = {&out.time, &out.mean, &out.var, nullptr, &out.lower, &out.upper};
  // Without limits named is 4 and field 4 goes to extra[0]; with them fields 4 and 5 are lower and
  // upper, and field 6 is extra[0].
  const int named = row_fields(limits);
  int field = 0;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    std::size_t j = i;
    while (j < line.size() && !is_blank(line[j])) ++j;
    const std::string_view token = line.substr(i, j - i);
    i = j;
    // Checked before the token is stored: a field past the last would index beyond out.extra.
    if (field >= fields) return false;
    if (field == 3) {
      std::int32_t np = 0;
      if (!parse_count(token, np)) return false;
      out.np.push_back(np);
    } else {
      float v = 0.0f;
      if (!parse_real(token, v)) return false;
      (field < named ? *reals[field] : out.extra[static_cast<std::size_t>(field - named)]).push_back(v);
    }
    ++field;
  }
  return field == fields;
}

std::optional<std::string> read_rows(std::string_view text, int fields, bool limits, std::string_view name,
                                     int first_line, ResultColumns& out) {
  int line_no = first_line;
  std::size_t pos = 0;
  // A final line end leaves pos at text.size(), so no empty line follows it; a second one there
  // would make an empty line, which is refused.
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!read_row(line, fields, limits, out)) {
      return std::string(name) + ":" + std::to_string(line_no) + ": not a row of " + std::to_string(fields) +
             " columns: " + std::string(line.substr(0, 80));
    }
    ++line_no;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_result_rows(std::string_view text, bool with_limits, std::string_view name,
                                            int first_line, ResultColumns& out) {
  return read_rows(text, row_fields(with_limits), with_limits, name, first_line, out);
}

std::vector<std::string> result_column_names(std::string_view header_line) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < header_line.size() && is_blank(header_line[i])) ++i;
  if (i < header_line.size() && header_line[i] == '#') ++i;
  while (i < header_line.size()) {
    while (i < header_line.size() && is_space(header_line[i])) ++i;
    std::size_t j = i;
    while (j < header_line.size() && !is_space(header_line[j])) ++j;
    if (j > i) names.emplace_back(header_line.substr(i, j - i));
    i = j;
  }
  return names;
}

namespace {

// The refusal of column names that do not begin Time Mean Var Np, at the
// line `line`; nullopt for names that do.
std::optional<std::string> names_refusal(const std::vector<std::string>& names, std::string_view name, int line) {
  static const char* const kFirst[] = {"Time", "Mean", "Var", "Np"};
  // The size is tested first, and the loop stops once begins is false, so names[k] stays in range
  // for a short header.
  bool begins = names.size() >= 4;
  for (std::size_t k = 0; begins && k < 4; ++k) begins = names[k] == kFirst[k];
  if (begins) return std::nullopt;
  std::string shown;
  for (const std::string& n : names) shown += (shown.empty() ? "" : " ") + n;
  return std::string(name) + ":" + std::to_string(line) + ": the column header \"" + shown.substr(0, 80) +
         "\" does not begin with Time Mean Var Np";
}

// The limits count only as the fifth and sixth names; VarLo alone, or both after another column,
// are read as extra columns.
bool with_limits(const std::vector<std::string>& names) {
  return names.size() >= 6 && names[4] == "VarLo" && names[5] == "VarHi";
}

// Only spaces are removed, so a field of spaces alone becomes empty, and a tab in a
// comma-separated field stays in it.
std::string_view less_blanks(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

// One line of a plain table into `out`; false when it is not a row of
// `fields` fields.  The fields are split first and stored only after, so a
// refused line leaves no part of itself in the columns.
bool read_table_row(std::string_view line, char separator, int fields, bool limits, ResultColumns& out,
                    std::vector<float>& values) {
  values.clear();
  std::int32_t np = 0;
  int field = 0;
  std::size_t start = 0;
  for (;;) {
    // min turns npos into the line's end, which marks the last field.
    const std::size_t end = std::min(line.find(separator, start), line.size());
    const std::string_view token = less_blanks(line.substr(start, end - start));
    if (field >= fields) return false;
    if (field == 3) {
      if (!parse_count(token, np)) return false;
    } else {
      // An empty field skips parse_real and keeps this NaN.
      float v = std::numeric_limits<float>::quiet_NaN();
      if (!token.empty() && !parse_real(token, v)) return false;
      values.push_back(v);
    }
    ++field;
    // Tested after the field is counted: "1,2,3,4," ends with an empty fifth field, not with the
    // fourth.
    if (end == line.size()) break;
    start = end + 1;
  }
  if (field != fields) return false;
  std::vector<float>* const reals[] = {&out.time, &out.mean, &out.var, &out.lower, &out.upper};
  // np is not in values, so these are one less than row_fields gives: without limits values[3] is
  // the fifth field and goes to extra[0].
  const std::size_t named = limits ? 5 : 3;
  for (std::size_t k = 0; k < values.size(); ++k) {
    (k < named ? *reals[k] : out.extra[k - named]).push_back(values[k]);
  }
  out.np.push_back(np);
  return true;
}

}  // namespace

std::optional<std::string> read_result_rows(std::string_view text, const std::vector<std::string>& names,
                                            std::string_view name, int first_line, ResultColumns& out) {
  if (std::optional<std::string> refused = names_refusal(names, name, first_line - 1)) return refused;
  const bool limits = with_limits(names);
  const std::size_t named = static_cast<std::size_t>(row_fields(limits));
  // The subtraction cannot wrap: names_refusal has made sure of four names, and with_limits is
  // true only from six on.
  out.extra.resize(names.size() - named);
  return read_rows(text, static_cast<int>(names.size()), limits, name, first_line, out);
}

char result_table_separator(std::string_view text) {
  const std::string_view first = text.substr(0, text.find('\n'));
  if (first.starts_with('#')) return '\0';
  if (first.find('\t') != std::string_view::npos) return '\t';
  if (first.find(',') != std::string_view::npos) return ',';
  return '\0';
}

std::optional<std::string> read_result_table(std::string_view text, char separator, std::string_view name,
                                             std::vector<std::string>& names, ResultColumns& out) {
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) end = text.size();
  std::string_view header = text.substr(0, end);
  if (header.ends_with('\r')) header.remove_suffix(1);
  names.clear();
  for (std::size_t start = 0;;) {
    const std::size_t at = std::min(header.find(separator, start), header.size());
    names.emplace_back(less_blanks(header.substr(start, at - start)));
    if (at == header.size()) break;
    start = at + 1;
  }
  if (std::optional<std::string> refused = names_refusal(names, name, 1)) return refused;
  const bool limits = with_limits(names);
  const int fields = static_cast<int>(names.size());
  out.extra.resize(names.size() - static_cast<std::size_t>(row_fields(limits)));
  std::vector<float> values;
  int line_no = 2;
  // With no line end after the header, end is text.size() and pos starts past it: no rows, and no
  // refusal.
  for (std::size_t pos = end + 1; pos < text.size(); ++line_no) {
    std::size_t stop = text.find('\n', pos);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view line = text.substr(pos, stop - pos);
    pos = stop + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!read_table_row(line, separator, fields, limits, out, values)) {
      return std::string(name) + ":" + std::to_string(line_no) + ": not a row of " + std::to_string(fields) +
             " columns: " + std::string(line.substr(0, 80));
    }
  }
  return std::nullopt;
}

}  // namespace kelvaron
