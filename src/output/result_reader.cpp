#include "output/result_reader.h"

#include <cstddef>

#include "input/real_number.h"

namespace kelvaron {

namespace {

// np: one to ten digits and at most INT32_MAX.
bool parse_count(std::string_view token, std::int32_t& out) {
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
  std::vector<float>* const reals[] = {&out.time, &out.mean, &out.var, nullptr, &out.lower, &out.upper};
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

std::optional<std::string> read_result_rows(std::string_view text, const std::vector<std::string>& names,
                                            std::string_view name, int first_line, ResultColumns& out) {
  static const char* const kFirst[] = {"Time", "Mean", "Var", "Np"};
  bool begins = names.size() >= 4;
  for (std::size_t k = 0; begins && k < 4; ++k) begins = names[k] == kFirst[k];
  if (!begins) {
    std::string shown;
    for (const std::string& n : names) shown += (shown.empty() ? "" : " ") + n;
    return std::string(name) + ":" + std::to_string(first_line - 1) + ": the column header \"" + shown.substr(0, 80) +
           "\" does not begin with Time Mean Var Np";
  }
  const bool limits = names.size() >= 6 && names[4] == "VarLo" && names[5] == "VarHi";
  const std::size_t named = static_cast<std::size_t>(row_fields(limits));
  out.extra.resize(names.size() - named);
  return read_rows(text, static_cast<int>(names.size()), limits, name, first_line, out);
}

}  // namespace kelvaron
