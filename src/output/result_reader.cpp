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

// Reads one line into `out`; false when it is not a row of `fields` (4 or 6).
bool read_row(std::string_view line, int fields, ResultColumns& out) {
  std::vector<float>* const reals[] = {&out.time, &out.mean, &out.var, nullptr, &out.lower, &out.upper};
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
      reals[field]->push_back(v);
    }
    ++field;
  }
  return field == fields;
}

}  // namespace

std::optional<std::string> read_result_rows(std::string_view text, bool with_limits, std::string_view name,
                                            int first_line, ResultColumns& out) {
  const int fields = row_fields(with_limits);
  int line_no = first_line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!read_row(line, fields, out)) {
      return std::string(name) + ":" + std::to_string(line_no) + ": not a row of " + std::to_string(fields) +
             " columns: " + std::string(line.substr(0, 80));
    }
    ++line_no;
  }
  return std::nullopt;
}

}  // namespace kelvaron
