// Reading result rows back: the writer's rows return bit for bit, and every
// line that is not a row is named with its number and its start.
#include "output/result_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/number_format.h"
#include "common/records.h"
#include "output/result_file.h"
#include "stats/variance_limits.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Six digits a number: the rows read back write the same bytes again, and a
// value the row shows exactly (the fill value, -0, the NaNs and Infs with
// their signs, np) comes back with its bits.
TEST(ResultReader, ReadsBackWhatTheWriterWrote) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float time, mean, var;
    std::int32_t np;
    float lower, upper;
  } rows[] = {
      {2.385f, -0.75f, 0.00648002f, 12, 0.00325183f, 0.0186805f},
      {-nan, nan, inf, 1, -99999.0f, -99999.0f},
      {-inf, 1.0e-30f, 0.0f, 0, -0.0f, 3.4e38f},
      {123456.789f, 5.0e-45f, 7.5f, 2147483647, 1.5f, 2.5f},  // np widens its field
  };
  for (bool limits : {false, true}) {
    SCOPED_TRACE(limits);
    std::string text;
    for (const auto& r : rows) text += result_row(r.time, r.mean, r.var, r.np, limits, r.lower, r.upper);
    ResultColumns got;
    ASSERT_EQ(read_result_rows(text, limits, "r.res", 24, got), std::nullopt);
    ASSERT_EQ(got.np.size(), std::size(rows));
    ASSERT_EQ(got.lower.size(), limits ? std::size(rows) : 0u);
    std::string again;
    for (std::size_t k = 0; k < std::size(rows); ++k) {
      again += result_row(got.time[k], got.mean[k], got.var[k], got.np[k], limits, limits ? got.lower[k] : 0.0f,
                          limits ? got.upper[k] : 0.0f);
      EXPECT_EQ(got.np[k], rows[k].np) << k;
    }
    EXPECT_EQ(again, text);
    EXPECT_EQ(bits(got.time[1]), bits(-nan));
    EXPECT_EQ(bits(got.mean[1]), bits(nan));
    EXPECT_EQ(bits(got.time[2]), bits(-inf));
    EXPECT_EQ(bits(got.var[2]), bits(0.0f));
    EXPECT_EQ(bits(got.var[3]), bits(7.5f));
    if (limits) {
      EXPECT_EQ(bits(got.lower[1]), bits(-99999.0f));
      EXPECT_EQ(bits(got.upper[1]), bits(-99999.0f));
      EXPECT_EQ(bits(got.lower[2]), bits(-0.0f));
    }
  }
}

TEST(ResultReader, LineEndsTabsAndALastLineWithoutItsEnd) {
  ResultColumns got;
  ASSERT_EQ(read_result_rows("1 2 3 4\r\n\t5\t6  7 8 \n9 1e1 -NaN 0", false, "r", 1, got), std::nullopt);
  EXPECT_EQ(got.np, (std::vector<std::int32_t>{4, 8, 0}));
  EXPECT_EQ(got.mean, (std::vector<float>{2.0f, 6.0f, 10.0f}));
  ResultColumns none;
  EXPECT_EQ(read_result_rows("", true, "r", 1, none), std::nullopt);
  EXPECT_TRUE(none.time.empty());
}

TEST(ResultReader, NamesTheFirstLineThatIsNotARow) {
  const std::string good = "0.1E+01  0.2E+01  0.3E+01  12  0.1E+01  0.1E+01\n";
  const struct {
    const char* line;
    bool limits;
  } cases[] = {
      {"0.1E+01  0.2E+01  0.3E+01", true},                         // too few
      {"0.1E+01  0.2E+01  0.3E+01  12  0.1E+01  0.1E+01  7", true},  // too many
      {"0.1E+01  0.2E+01  0.3E+01  12  0.1E+01  0.1E+01", false},  // limits where none are
      {"", true},                                                  // an empty line
      {"   \t ", false},                                             // blanks alone
      {"0.1E+01  0.2E+01  0.3E+01  1.5", false},                   // np not whole
      {"0.1E+01  0.2E+01  0.3E+01  -1", false},                    // np signed
      {"0.1E+01  0.2E+01  0.3E+01  +1", false},
      {"0.1E+01  0.2E+01  0.3E+01  2147483648", false},            // np beyond int32
      {"0.1E+01  0.2E+01  0.3E+01  00000000001", false},           // eleven digits
      {"0.1E+01  0.2E+01  0.3E+01  123456789012345678901234567890", false},
      {"0.1E+01  x  0.3E+01  1", false},                           // not a number
      {"0.1E+01  0.2E+01  0.3E+01  1  0.1E+01  1,5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = good.substr(0, c.limits ? good.size() : 0) + c.line + "\n" + good;
    ResultColumns got;
    const std::optional<std::string> error = read_result_rows(text, c.limits, "bad.res", 30, got);
    const int line = c.limits ? 31 : 30;
    EXPECT_EQ(error, "bad.res:" + std::to_string(line) + ": not a row of " + (c.limits ? "6" : "4") +
                         " columns: " + c.line);
  }
  // The line is shown by its first 80 bytes, without its CR.
  const std::string long_line = std::string(79, '1') + "x" + std::string(30, '2');
  ResultColumns got;
  EXPECT_EQ(read_result_rows(long_line + "\r\n", false, "r", 5, got),
            "r:5: not a row of 4 columns: " + long_line.substr(0, 80));
}

// Columns by the names of the column header: the writer's header for the
// Anchor column and added statistics, with and without limits, gives the
// names, and every row comes back in its columns.
TEST(ResultReader, ReadsTheColumnsTheHeaderNames) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ExtraColumns extra = {{"SD", "", {}}, {"Q0.25", "", {}}};
  for (bool limits : {false, true}) {
    for (bool anchor : {false, true}) {
      SCOPED_TRACE(std::to_string(limits) + std::to_string(anchor));
      Cfg cfg;
      cfg.varconf = limits ? 1 : 0;
      const std::string header = result_header(cfg, anchor, extra);
      const std::string column_line = header.substr(header.rfind('#'));
      std::vector<std::string> want = {"Time", "Mean", "Var", "Np"};
      if (limits) want.insert(want.end(), {"VarLo", "VarHi"});
      if (anchor) want.push_back("Anchor");
      want.insert(want.end(), {"SD", "Q0.25"});
      const std::vector<std::string> names = result_column_names(column_line);
      ASSERT_EQ(names, want);
      std::string text;
      for (int k = 0; k < 3; ++k) {
        const float a = 1.5f * static_cast<float>(k);
        std::string row = result_row(a, -nan, 2.0f, k, limits, -99999.0f, 3.0f, anchor ? &a : nullptr);
        row.pop_back();
        for (float v : {0.25f * static_cast<float>(k), nan}) {
          char field[kEFormWidth];
          format_eform(v, field);
          row.append("  ").append(field, kEFormWidth);
        }
        text += row + "\r\n";
      }
      ResultColumns got;
      ASSERT_EQ(read_result_rows(text, names, "r.res", 24, got), std::nullopt);
      ASSERT_EQ(got.extra.size(), anchor ? 3u : 2u);
      EXPECT_EQ(got.np, (std::vector<std::int32_t>{0, 1, 2}));
      EXPECT_EQ(got.lower.size(), limits ? 3u : 0u);
      if (anchor) {
        EXPECT_EQ(got.extra[0], (std::vector<float>{0.0f, 1.5f, 3.0f}));
      }
      EXPECT_EQ(got.extra[anchor ? 1 : 0], (std::vector<float>{0.0f, 0.25f, 0.5f}));
      EXPECT_EQ(bits(got.extra.back()[2]), bits(nan));
      EXPECT_EQ(bits(got.mean[1]), bits(-nan));
      // A row of fewer fields is named with the header's count.
      ResultColumns short_rows;
      EXPECT_EQ(read_result_rows("1 2 3 4\n", names, "r.res", 24, short_rows),
                "r.res:24: not a row of " + std::to_string(names.size()) + " columns: 1 2 3 4");
    }
  }
  // Four or six names read as the two forms before them, and a header that
  // is not the program's is named.
  ResultColumns got;
  EXPECT_EQ(read_result_rows("1 2 3 4 5 6\n", result_column_names("#  Time Mean Var Np VarLo VarHi"), "r", 9, got),
            std::nullopt);
  EXPECT_EQ(got.upper, std::vector<float>{6.0f});
  EXPECT_TRUE(got.extra.empty());
  EXPECT_EQ(read_result_rows("1 2 3\n", result_column_names("#  Time Mean Var"), "r", 9, got),
            "r:8: the column header \"Time Mean Var\" does not begin with Time Mean Var Np");
}

// The plain tables of outformat = 'csv' and 'tsv': what the writer wrote
// comes back with its bits, the empty fields (NaN, a missing limit) as
// NaN, and the limits are those the gnuplot script's rows hold.
TEST(ResultTable, ReadsBackWhatTheWriterWrote) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  test::TempDir dir;
  WindowTable w;
  w.tmean = {5.25f, 6.0f, -inf, 1.17549435e-38f};
  w.xmean = {3.2145f, -nan, 1.0f, 123456.789f};
  w.var = {0.0123f, 0.125f, nan, 7.5f};
  w.np = {12, 2, 1, 100000};
  w.anchor = {5.0f, 6.0f, 7.0f, 8.0f};
  w.first = {0, 1, 2, 3};
  w.nwin = 4;
  const ExtraColumns extra = {{"SD", "", {0.1f, nan, 2.5e-45f, inf}}, {"Q0.25", "", {1.0f, 2.0f, 3.0f, -0.0f}}};
  for (const char* format : {"csv", "tsv"}) {
    for (bool limits : {false, true}) {
      SCOPED_TRACE(std::string(format) + (limits ? " limits" : ""));
      Cfg c;
      c.fnin = "in.txt";
      c.tseg = 2.0f;
      c.varconf = limits ? 1 : 0;
      c.anchor = "centred";  // the Anchor column
      c.fnout = dir.path("r.res");
      ASSERT_TRUE(write_results(c, w, nullptr, nullptr, extra).ok());
      const std::string script = dir.read("r.res");
      c.outformat = format;
      ASSERT_TRUE(write_results(c, w, nullptr, nullptr, extra).ok());
      const std::string text = dir.read("r.res");
      const char separator = result_table_separator(text);
      ASSERT_EQ(separator, format[0] == 'c' ? ',' : '\t');
      EXPECT_EQ(result_table_separator(script), '\0');
      std::vector<std::string> names;
      ResultColumns got;
      ASSERT_EQ(read_result_table(text, separator, "r.csv", names, got), std::nullopt);
      const std::size_t column_header = script.find("\n#  Time") + 1;
      const std::size_t rows = script.find('\n', column_header) + 1;
      ResultColumns want;
      ASSERT_EQ(
          read_result_rows(script.substr(rows), result_column_names(script.substr(column_header, rows - column_header)),
                           "r.res", 1, want),
          std::nullopt);
      ASSERT_EQ(names.size(), limits ? 9u : 7u);
      EXPECT_EQ(names.back(), "Q0.25");
      EXPECT_EQ(got.np, w.np);
      const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
          // An empty field: NaN, without the sign the script writes.
          if (std::isnan(b[k]) || b[k] == kNoLimit) {
            EXPECT_TRUE(std::isnan(a[k])) << k;
          } else {
            EXPECT_EQ(bits(a[k]), bits(b[k])) << k;
          }
        }
      };
      same(got.time, w.tmean);
      same(got.mean, w.xmean);
      same(got.var, w.var);
      same(got.extra[0], w.anchor);
      same(got.extra[1], extra[0].values);
      same(got.extra[2], extra[1].values);
      if (limits) {
        // The script's six digits of the same limits.
        const auto shown = [](float v) {
          char field[kEFormWidth];
          format_eform(v, field);
          return std::string(field, kEFormWidth);
        };
        for (std::size_t k = 0; k < w.np.size(); ++k) {
          SCOPED_TRACE(k);
          EXPECT_EQ(std::isnan(got.lower[k]), want.lower[k] == kNoLimit);
          EXPECT_EQ(std::isnan(got.upper[k]), want.upper[k] == kNoLimit);
          if (want.lower[k] == kNoLimit) continue;
          EXPECT_EQ(shown(got.lower[k]), shown(want.lower[k]));
          EXPECT_EQ(shown(got.upper[k]), shown(want.upper[k]));
        }
        EXPECT_TRUE(std::isnan(got.lower[1]) && std::isnan(got.upper[2]));
      }
    }
  }
}

// Each line that is not a row of the header row's columns, and a header row
// that is not the program's, named with the file and the line.
TEST(ResultTable, NamesTheFirstLineThatIsNotARow) {
  const std::string header = "Time,Mean,Var,Np,VarLo,VarHi\n";
  const std::string good = "1.5,2,0.25,3,0.1,0.9\r\n";
  for (const char* line : {"1.5,2,0.25,3,0.1", "1.5,2,0.25,3,0.1,0.9,7", "1.5,2,0.25,,0.1,0.9", "1.5,2,0.25,2.5,,",
                           "1.5,x,0.25,3,,", "1.5;2;0.25;3;;", "", "1.5,2,0.25,-3,,", "1.5,2,0.25,3,1 2,"}) {
    SCOPED_TRACE(line);
    std::vector<std::string> names;
    ResultColumns got;
    EXPECT_EQ(read_result_table(header + good + line + "\n" + good, ',', "bad.csv", names, got),
              std::string("bad.csv:3: not a row of 6 columns: ") + line);
    EXPECT_EQ(got.np.size(), 1u);
    EXPECT_EQ(got.lower.size(), 1u);
  }
  std::vector<std::string> names;
  ResultColumns got;
  EXPECT_EQ(read_result_table("Age,Mean,Var,Np\n1,2,3,4\n", ',', "bad.csv", names, got),
            "bad.csv:1: the column header \"Age Mean Var Np\" does not begin with Time Mean Var Np");
  // Blanks around a field, a last line without its end, no rows at all.
  ASSERT_EQ(read_result_table("Time\tMean\tVar\tNp\n 1 \t\t3\t 4\n5\t6\t7\t8", '\t', "t.tsv", names, got),
            std::nullopt);
  EXPECT_EQ(got.np, (std::vector<std::int32_t>{4, 8}));
  EXPECT_TRUE(std::isnan(got.mean[0]));
  ResultColumns none;
  EXPECT_EQ(read_result_table("Time,Mean,Var,Np\n", ',', "t.csv", names, none), std::nullopt);
  EXPECT_TRUE(none.np.empty());
  // What the table reader takes for a table, and what it leaves to the
  // result file's reader.
  EXPECT_EQ(result_table_separator("# KELVARON 1.2\n#  Time,Mean"), '\0');
  EXPECT_EQ(result_table_separator("1.0 2.0\n3,4\n"), '\0');
  EXPECT_EQ(result_table_separator("Time,Mean\tVar"), '\t');
  EXPECT_EQ(result_table_separator(""), '\0');
}

}  // namespace
}  // namespace kelvaron
