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
// fields; `extra` the columns after them (Anchor, the added statistics),
// read by name only.
struct ResultColumns {
  std::vector<float> time, mean, var;
  std::vector<std::int32_t> np;
  std::vector<float> lower, upper;
  std::vector<std::vector<float>> extra;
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

// The words of a result's column header ("#  Time  Mean ..."), less its
// '#': the names of the columns.
std::vector<std::string> result_column_names(std::string_view header_line);

// The same for rows of the columns `names` (result_column_names): Time, Mean,
// Var and Np first, then VarLo and VarHi or neither, then any others, which
// go to out.extra in their order.  Columns that do not begin so are refused
// as "<name>:<first_line - 1>: the column header ... does not begin with
// Time Mean Var Np"; a line that is not a row as above, with the count of
// the names.
std::optional<std::string> read_result_rows(std::string_view text, const std::vector<std::string>& names,
                                            std::string_view name, int first_line, ResultColumns& out);

// The plain tables of outformat = 'csv' or 'tsv' (output/result_file.h):
// a header row of the column names, then one row per window, the fields
// separated by commas or tabs, the numbers as %.9g writes them, a NaN and a
// limit the window does not have as an empty field.

// The separator of the plain table `text` is: its first line starts with no
// '#' and holds a tab ('\t') or else a comma (','); '\0' when it holds
// neither, or starts with '#' (the gnuplot script's header).
char result_table_separator(std::string_view text);

// Reads the plain table `text` whose separator is `separator`: the header
// row's names into `names` (Time, Mean, Var and Np first, then VarLo and
// VarHi or neither, then any others, as read_result_rows by names takes
// them), the rows into `out`; an empty field (not Np's) reads as a quiet
// NaN, in VarLo and VarHi too; a field may have blanks around it.  nullopt
// when every line after the header row is a row; otherwise the refusal:
// "<name>:1: the column header ... does not begin with Time Mean Var Np",
// or "<name>:<line>: not a row of <n> columns: <its first 80 bytes>".
std::optional<std::string> read_result_table(std::string_view text, char separator, std::string_view name,
                                             std::vector<std::string>& names, ResultColumns& out);

}  // namespace kelvaron
