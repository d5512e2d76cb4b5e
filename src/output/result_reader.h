// Reading the rows of a result file back (output/result_file.h writes them):
// the lines after the column header, each `fields` numbers separated by
// blanks or tabs, with an LF or CR LF line end (the last line may have
// none).  The fourth number is np, digits alone (at most 2147483647); every
// other one is read as parse_real reads a number (input/real_number.h), to
// the nearest float, so -NaN keeps its sign and -99999.0 stays exact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// The columns of the rows, in their order: lower and upper only with six
// fields.
struct ResultColumns {
  std::vector<float> time, mean, var;
  std::vector<std::int32_t> np;
  std::vector<float> lower, upper;
};

// The numbers a row holds: four, or six with the limit columns.
constexpr int row_fields(bool with_limits) { return with_limits ? 6 : 4; }

// Appends the rows of `text` to `out`.  nullopt when every line is a row;
// otherwise the first line that is not, as "<name>:<line>: not a row of
// <fields> columns: <its first 80 bytes>", the lines counted from
// `first_line` (out then holds the rows before it, and perhaps part of that
// line's).  An empty line is not a row.
std::optional<std::string> read_result_rows(std::string_view text, bool with_limits, std::string_view name,
                                            int first_line, ResultColumns& out);

}  // namespace kelvaron
