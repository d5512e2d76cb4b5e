// The result reader on arbitrary bytes: the first byte chooses the row form
// (odd: with the limit columns), the rest is the text after the column
// header.  Besides the sanitizers:
//  - the columns all hold one value per row read, lower and upper none
//    without limits;
//  - a refusal names the file, a line counted from the first and the row
//    form;
//  - the rows read, written again, read back to rows that write the same
//    text (six digits of a float survive the way through the reader);
//  - the same bytes taken as a plain table (outformat = 'csv' or 'tsv')
//    give columns of one length each, or a refusal that names the file
//    and a line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "output/result_file.h"
#include "output/result_reader.h"

namespace {

using kelvaron::ResultColumns;

std::string written(const ResultColumns& c, bool limits) {
  std::string text;
  for (std::size_t k = 0; k < c.np.size(); ++k) {
    text += kelvaron::result_row(c.time[k], c.mean[k], c.var[k], c.np[k], limits, limits ? c.lower[k] : 0.0f,
                                 limits ? c.upper[k] : 0.0f);
  }
  return text;
}

void check_table(std::string_view text) {
  const char separator = kelvaron::result_table_separator(text);
  if (separator == '\0') return;
  std::vector<std::string> names;
  ResultColumns got;
  const std::optional<std::string> error = kelvaron::read_result_table(text, separator, "f.csv", names, got);
  if (error) {
    FUZZ_CHECK(error->starts_with("f.csv:") && (error->find(": not a row of ") != std::string::npos ||
                                                error->starts_with("f.csv:1: the column header ")),
               "table refusal \"%s\"", error->c_str());
    return;
  }
  const std::size_t rows = got.np.size();
  const bool limits = names.size() >= 6 && names[4] == "VarLo" && names[5] == "VarHi";
  FUZZ_CHECK(got.time.size() == rows && got.mean.size() == rows && got.var.size() == rows &&
                 got.lower.size() == (limits ? rows : 0) && got.upper.size() == got.lower.size(),
             "table columns of unequal length for %zu rows", rows);
  FUZZ_CHECK(got.extra.size() + (limits ? 6 : 4) == names.size(), "%zu extra columns for %zu names", got.extra.size(),
             names.size());
  for (const std::vector<float>& column : got.extra) {
    FUZZ_CHECK(column.size() == rows, "an extra column of %zu for %zu rows", column.size(), rows);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool limits = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_table(text);
  ResultColumns got;
  const std::optional<std::string> error = kelvaron::read_result_rows(text, limits, "f.res", 3, got);
  if (error) {
    const std::string form = limits ? ": not a row of 6 columns: " : ": not a row of 4 columns: ";
    FUZZ_CHECK(error->starts_with("f.res:") && error->find(form) != std::string::npos, "refusal \"%s\"",
               error->c_str());
    return 0;
  }
  const std::size_t rows = got.np.size();
  FUZZ_CHECK(got.time.size() == rows && got.mean.size() == rows && got.var.size() == rows,
             "columns of %zu, %zu, %zu for %zu rows", got.time.size(), got.mean.size(), got.var.size(), rows);
  FUZZ_CHECK(got.lower.size() == (limits ? rows : 0) && got.upper.size() == got.lower.size(),
             "limit columns of %zu and %zu for %zu rows", got.lower.size(), got.upper.size(), rows);
  // The writer's six digits read back to floats that write them again.
  const std::string first = written(got, limits);
  ResultColumns again;
  FUZZ_CHECK(!kelvaron::read_result_rows(first, limits, "f.res", 3, again), "written rows do not read back:\n%s",
             first.c_str());
  const std::string second = written(again, limits);
  FUZZ_CHECK(second == first, "rows written twice differ:\n%s\n%s", first.c_str(), second.c_str());
  FUZZ_CHECK(again.np == got.np, "np changed on the way back");
  return 0;
}
