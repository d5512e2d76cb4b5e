// The program over the files researchers hold, made from
// examples/core7.txt: each, set with its keys, gives the result of the clean
// file (or of the clean file less the pairs it leaves out) with one warning
// line where it leaves some out; with strict it fails and keeps the old
// result.  The clean two-column file read by each format gives today's
// bytes; a plain table out holds every float of the windows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/number_format.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace kelvaron {
namespace {

using test::ProcessResult;
using test::TempDir;

// KELVARON_SOURCE_DIR has to be a string literal set by the build. The path ends in a slash, so
// file names are appended directly.
const std::string kExamples = std::string(KELVARON_SOURCE_DIR) + "/examples/";

// The pairs of core7.txt as text: t[i] and x[i] belong together, so the two vectors grow in step.
// Keeping the digits as written lets a test rebuild the same numbers in another layout without a
// rounding of its own.
struct Core7 {
  std::vector<std::string> t, x;
};

// Reads core7.txt once, on the first call, and hands out the same object afterwards. Blank lines
// and # lines are skipped.
const Core7& core7() {
  static const Core7 c = [] {
    Core7 r;
    for (const std::string& line : test::lines_of(test::read_file(kExamples + "core7.txt"))) {
      if (line.empty() || line[0] == '#') continue;
      // In "  12.5  3.4" a is 2 and b is 6, which gives t "12.5"; x runs from the next non-blank
      // to the end of the line. Fields must be separated by blanks, not tabs: with no blank after
      // the first field, b is npos and the second substr throws.
      const std::size_t a = line.find_first_not_of(' ');
      const std::size_t b = line.find(' ', a);
      r.t.push_back(line.substr(a, b - a));
      r.x.push_back(line.substr(line.find_first_not_of(' ', b)));
    }
    return r;
  }();
  return c;
}

constexpr int kN = 420;
const std::string& T(int i) { return core7().t[static_cast<std::size_t>(i)]; }
const std::string& X(int i) { return core7().x[static_cast<std::size_t>(i)]; }

// Works on a copy, so the shared Core7 texts keep their points.
std::string comma(std::string s) {
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// The header of a result and its rows (after the column header line).
std::string head_of(const std::string& res) { return res.substr(0, res.find('\n', res.find("#  Time")) + 1); }
// The two blanks in "#  Time" keep the column header apart from a "# Time column = ..." label
// line. In a text without that line the npos + 1 in head_of wraps to 0, so the head is empty and
// the whole text counts as rows.
std::string rows_of(const std::string& res) { return res.substr(head_of(res).size()); }

// core7.res's header for the series `name`, with the lines `extra` after
// the alpha line.
std::string expected_head(const std::string& name, const std::string& extra) {
  // Starting from the shipped header means that the settings it shows, such as TSeg and alpha,
  // must equal those in kKeys.
  std::string h = head_of(test::read_file(kExamples + "core7.res"));
  // Replaces the first occurrence. If `from` is not there, replace gets npos and throws, so a
  // changed header in core7.res ends the test instead of passing unnoticed.
  const auto swap = [&h](const std::string& from, const std::string& to) { h.replace(h.find(from), from.size(), to); };
  swap("# File = examples/core7.txt\n", "# File = " + name + "\n");
  swap("set title 'examples/core7.txt'\n", "set title '" + name + "'\n");
  swap("# alpha =  5.00000007E-02\n", "# alpha =  5.00000007E-02\n" + extra);
  return h;
}

// The trailing comma lets a case's own keys follow directly. tseg and alpha must stay those behind
// core7.res, because rows and headers are compared with that file.
const std::string kKeys = "tseg = 50.0, alpha = 0.05, varconf = .true., fnout = 'r.res', ";

// Overwrites c.cfg on each call, so one folder can serve several runs. The result goes to r.res in
// the same folder, replacing that of the run before; a test that needs the earlier result reads it
// first.
ProcessResult run(const TempDir& dir, const std::string& keys) {
  dir.write("c.cfg", test::config(kKeys + keys));
  return test::run_kelvaron({"c.cfg"}, dir.dir());
}

// The result of the clean pairs less `left_out`, read by today's reader
// from the free format.
std::string clean_rows(const std::set<int>& left_out) {
  // A folder of its own, so that this reference run does not touch the caller's r.res. The indices
  // in left_out count pairs from 0, not lines of the file.
  TempDir dir;
  std::string s;
  for (int i = 0; i < kN; ++i)
    if (!left_out.count(i)) s += T(i) + " " + X(i) + "\n";
  dir.write("s.txt", s);
  const ProcessResult r = run(dir, "fnin = 's.txt'");
  EXPECT_EQ(r.exit_status, 0);
  return rows_of(dir.read("r.res"));
}

// One exported file and what the program should make of it. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct Export {
  const char* name;
  std::string file;  // s.csv's text
  std::string keys;  // besides fnin = 's.csv' and those of kKeys
  // Pairs, counted from 0, that the program should drop. Empty when all are kept; otherwise err
  // holds the matching warning.
  std::set<int> left_out;
  std::string err;    // the warnings, exactly
  std::string extra;  // header lines after alpha
};

// Puts one line per pair after `head`. The newline is added here, so `row` returns the line
// without it; a file with CRLF ends appends the "\r" itself.
std::string rows(const std::string& head, const std::function<std::string(int)>& row) {
  std::string s = head;
  for (int i = 0; i < kN; ++i) s += row(i) + "\n";
  return s;
}

// Builds the table of cases. The expected warnings depend on the number of lines before the data,
// so a header line added to a case shifts the line its warning names.
std::vector<Export> exports() {
  const auto csv = [](int i) { return T(i) + "," + X(i); };
  // Expected where the column names are age and d18O without units. Files without a header row of
  // names get no label lines, even if a # comment mentions the names.
  const std::string labels = "# Time column = age\n# Value column = d18O\n";
  // The same pairs written backwards. order = 'sort' must bring them back to the clean order, so
  // no pair is left out and the rows equal the clean ones.
  std::string old_to_young = "age,d18O\n";
  for (int i = kN - 1; i >= 0; --i) old_to_young += csv(i) + "\n";
  std::string pangaea =
      "/* DATA DESCRIPTION:\nCitation:\tKelvaron (2024): core 7\nParameter(s):\tDEPTH, sediment/rock [m]\n"
      "\tAge [a BP]\n\tAge [ka BP]\n\td18O [per mil PDB]\n*/\n"
      "Depth sed [m]\tAge [a BP]\tAge [ka BP]\td18O [per mil PDB]\n";
  // Four columns: a depth from 0.100 to 0.519, the age, a constant 0 as the second age column, and
  // the value. Taking the wrong age column would give zeros for times, so the row comparison would
  // show it.
  for (int i = 0; i < kN; ++i) pangaea += "0." + std::to_string(100 + i) + "\t" + T(i) + "\t0\t" + X(i) + "\n";
  return {
      {"empty_value_field", rows("age,d18O\n", [=](int i) { return i == 80 ? T(i) + "," : csv(i); }),
       "format = 'csv'", {80}, "s.csv:82: warning: this pair is left out: its value (column 2 d18O) is empty\n",
       labels},
      {"empty_age_field", rows("age,d18O\n", [=](int i) { return i == 80 ? "," + X(i) : csv(i); }),
       "format = 'auto'", {80}, "s.csv:82: warning: this pair is left out: its time (column 1 age) is empty\n",
       labels},
      {"decimal_commas_tab", rows("", [](int i) { return comma(T(i)) + "\t" + comma(X(i)); }),
       "format = 'tsv', decimal = ','", {}, "", ""},
      {"decimal_commas_blanks", rows("# age d18O\n", [](int i) { return comma(T(i)) + "   " + comma(X(i)); }),
       "decimal = ','", {}, "", ""},
      {"three_columns", rows("depth,age,d18O\n", [=](int i) { return std::to_string(i) + "," + csv(i); }),
       "format = 'csv', tcol = 'Age', xcol = 3", {}, "", labels},
      {"tsv_export", rows("age\td18O\r\n", [](int i) { return T(i) + "\t" + X(i) + "\r"; }), "format = 'auto'", {},
       "", labels},
      {"na_on_line_52",
       rows("# Core 7 (synthetic), benthic d18O\nage,d18O\n", [=](int i) { return i == 49 ? T(i) + ",NA" : csv(i); }),
       "format = 'csv'", {49}, "s.csv:52: warning: this pair is left out: its value (column 2 d18O) is \"NA\"\n",
       labels},
      {"pangaea_export", pangaea, "format = 'pangaea', tcol = 'Age [a BP]', xcol = 'd18O'", {}, "",
       "# Time column = Age [a BP]\n# Value column = d18O [per mil PDB]\n"},
      {"old_to_young", old_to_young, "format = 'csv', order = 'sort'", {}, "",
       labels + "# Order = sorted by time\n"},
      {"two_missing_tokens",
       rows("age;d18O\n", [](int i) { return comma(T(i)) + ";" + (i % 100 == 7 ? "-999" : comma(X(i))); }),
       "format = 'csv', decimal = ',', missing = '-999'", {7, 107, 207, 307, 407},
       "s.csv:9: warning: 5 pairs are left out for a missing time or value, the first here: its value (column 2 "
       "d18O) is \"-999\"\n",
       labels},
  };
}

class Exports : public ::testing::TestWithParam<Export> {};

// Runs each case twice in one folder, first as given and then with strict. The header is compared
// with an edited core7.res, the rows with a fresh run on the clean pairs.
TEST_P(Exports, GiveTheCleanResult) {
  const Export& c = GetParam();
  TempDir dir;
  dir.write("s.csv", c.file);
  const ProcessResult r = run(dir, "fnin = 's.csv', " + c.keys);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.err);
  const std::string res = dir.read("r.res");
  EXPECT_EQ(head_of(res), expected_head("s.csv", c.extra));
  EXPECT_EQ(rows_of(res), clean_rows(c.left_out));

  // Strict: a warning fails the run, and the old result stays.
  dir.write("r.res", "old\n");
  const ProcessResult s = run(dir, "fnin = 's.csv', strict = .true., " + c.keys);
  // Without a warning strict must change nothing: the planted "old" is replaced by the same bytes
  // as before, header included.
  if (c.err.empty()) {
    EXPECT_EQ(s.exit_status, 0);
    EXPECT_EQ(dir.read("r.res"), res);
  } else {
    EXPECT_EQ(s.exit_status, 1);
    EXPECT_EQ(s.out, "");
    // The warnings come first and unchanged, then one line that turns them into an error.
    EXPECT_EQ(s.err, c.err +
                         "kelvaron: strict = .true. makes the warning above about the data of s.csv an error: no "
                         "result is written, r.res is left as it was\n");
    EXPECT_EQ(dir.read("r.res"), "old\n");
  }
}

// The second argument turns the case's name into the test's suffix, so a failure shows the name
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Core7, Exports, ::testing::ValuesIn(exports()),
                         [](const auto& p) { return std::string(p.param.name); });

// The clean file: read by format = 'free' (given) it gives core7.res; its
// pairs as a headerless csv or tsv, by those formats and by auto, give the
// bytes today's reader gives for the same file; with a header row, in
// every layout, the rows of core7.res and its header with the names added.
TEST(CleanFile, EveryFormatGivesTodaysBytes) {
  {
    TempDir dir;
    // The shipped configuration uses paths under examples/, so the folder must exist before the
    // series is written and the result created.
    ASSERT_EQ(::mkdir(dir.path("examples").c_str(), 0700), 0);
    dir.write("examples/core7.txt", test::read_file(kExamples + "core7.txt"));
    std::string cfg = test::read_file(kExamples + "core7.cfg");
    // Inserted before the slash that closes the group, since keys after it would lie outside. The
    // result must still equal core7.res, so spelling these keys out may not alter the header
    // either.
    cfg.insert(cfg.find("/\n"), "  format = 'free', order = 'index', outformat = 'gnuplot', strict = .true.\n");
    dir.write("c.cfg", cfg);
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("examples/core7.res"), test::read_file(kExamples + "core7.res"));
  }
  const std::string today = rows_of(test::read_file(kExamples + "core7.res"));
  for (const char* sep : {",", "\t"}) {
    TempDir dir;
    std::string s;
    for (int i = 0; i < kN; ++i) s += T(i) + sep + X(i) + "\n";
    dir.write("s.txt", s);
    ASSERT_EQ(run(dir, "fnin = 's.txt'").exit_status, 0);
    // The free-format result is the reference for the whole file. That works because the later
    // runs read the same s.txt, so the File and title lines agree, and without a header row there
    // are no label lines.
    const std::string free = dir.read("r.res");
    EXPECT_EQ(rows_of(free), today);
    for (const char* format : {sep[0] == ',' ? "csv" : "tsv", "auto"}) {
      SCOPED_TRACE(format);
      const ProcessResult r = run(dir, "fnin = 's.txt', format = '" + std::string(format) + "'");
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(dir.read("r.res"), free);
    }
  }
  // A layout with a header row: the text before the data, the separator of its rows, and the label
  // lines the result should show.
  struct Named {
    const char* format;
    std::string head;
    const char* sep;
    std::string labels;
  };
  // The units come from different places: for noaa from the fourth comma field of the ## lines
  // ("age,,,yr BP" gives [yr BP]), for pangaea from the column header itself. The csv and tsv
  // headers have no unit, so their labels show none.
  const Named named[] = {
      {"csv", "age,d18O\n", ",", "# Time column = age\n# Value column = d18O\n"},
      {"tsv", "age\td18O\n", "\t", "# Time column = age\n# Value column = d18O\n"},
      {"noaa", "# Missing_Values: -999\n## age\tage,,,yr BP,,,,,N\n## d18O\tdelta 18O,,,per mil,,,,,N\nage\td18O\n",
       "\t", "# Time column = age [yr BP]\n# Value column = d18O [per mil]\n"},
      {"pangaea", "/* DATA DESCRIPTION:\n*/\nAge [yr BP]\td18O [per mil]\n", "\t",
       "# Time column = Age [yr BP]\n# Value column = d18O [per mil]\n"},
  };
  for (const Named& n : named) {
    for (const std::string& format : {std::string(n.format), std::string("auto")}) {
      // The inner parentheses matter: they make a std::string first, where n.format + " as " would
      // add two pointers and not compile.
      SCOPED_TRACE(n.format + (" as " + format));
      TempDir dir;
      std::string s = n.head;
      for (int i = 0; i < kN; ++i) s += T(i) + n.sep + X(i) + "\n";
      dir.write("s.txt", s);
      const ProcessResult r = run(dir, "fnin = 's.txt', format = '" + format + "'");
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.err, "");
      const std::string res = dir.read("r.res");
      EXPECT_EQ(rows_of(res), today);
      EXPECT_EQ(head_of(res), expected_head("s.txt", n.labels));
    }
  }
}

// Keeps empty fields, since an empty field is how a missing number is written: "a,,b" gives three
// fields and a trailing separator gives a last empty one. Quotes get no special treatment.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> f;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = line.find(sep, at);
    f.push_back(line.substr(at, end - at));
    if (end == std::string::npos) return f;
    at = end + 1;
  }
}

// outformat: a header row of names and one row per window, each float
// read back as the very float the gnuplot rows show in E-form; NaN and
// limits a window lacks as empty fields.
TEST(PlainTable, EveryFloatReadBackAndNothingFilled) {
  TempDir dir;
  std::string s = "# t x\n";
  for (int i = 0; i < kN; ++i) s += T(i) + " " + X(i) + "\n";
  // A window of one point (NaN variance, no limits) and a NaN value.
  s += "3000 1.5\n3100 nan\n3101 2\n3102 3\n3103 4\n";
  dir.write("s.txt", s);
  ASSERT_EQ(run(dir, "fnin = 's.txt'").exit_status, 0);
  // The gnuplot rows of the same series serve as the reference for both tables below. They are
  // read before the next run overwrites r.res.
  const std::vector<std::string> script = test::lines_of(rows_of(dir.read("r.res")));
  for (const char sep : {',', '\t'}) {
    SCOPED_TRACE(sep);
    // CSV in capitals on purpose: the value must be accepted in either case.
    const ProcessResult r = run(dir, "fnin = 's.txt', outformat = '" + std::string(sep == ',' ? "CSV" : "tsv") + "'");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> table = test::lines_of(dir.read("r.res"));
    // The table has exactly one line more than the rows, its header of names, and no # lines.
    ASSERT_EQ(table.size(), script.size() + 1);
    EXPECT_EQ(table[0], sep == ',' ? "Time,Mean,Var,Np,VarLo,VarHi" : "Time\tMean\tVar\tNp\tVarLo\tVarHi");
    int empty = 0;
    for (std::size_t k = 0; k < script.size(); ++k) {
      const std::vector<std::string> f = split(table[k + 1], sep);
      ASSERT_EQ(f.size(), 6u) << table[k + 1];
      const std::string& row = script[k];
      for (std::size_t j = 0; j < 6; ++j) {
        // Cuts column j from the fixed-width row. Time, Mean and Var start at 0, 14 and 28; Np
        // takes 42 to 46; VarLo and VarHi start at 49 and 63 (14 * 4 - 7 and 14 * 5 - 7). Floats
        // are 12 characters wide.
        const std::string want = j == 3 ? row.substr(42, 5) : row.substr(j < 3 ? 14 * j : 14 * j - 7, 12);
        if (j == 3) {
          EXPECT_EQ(std::stoi(want), std::stoi(f[j]));
          continue;
        }
        if (f[j].empty()) {
          ++empty;
          // An empty field is right only where the gnuplot row shows NaN or the fill value, so a
          // number lost from the table fails here.
          EXPECT_TRUE(want.find("NaN") != std::string::npos || want == "-.999990E+05") << row;
          continue;
        }
        // %.9g: the decimal names one float, the one the E-form rounds.
        char eform[kEFormWidth];
        format_eform(std::strtof(f[j].c_str(), nullptr), eform);
        // The buffer is passed with its width because the text is not taken to end in a null
        // character.
        EXPECT_EQ(std::string(eform, kEFormWidth), want) << table[k + 1];
        // %.9g writes its exponent with a small e, so a capital E would mean that an E-form number
        // had reached the table.
        EXPECT_EQ(f[j].find('E'), std::string::npos);
      }
    }
    // Guards the branch above: without an empty field in the series the check for missing numbers
    // would never have run.
    EXPECT_GT(empty, 0);
  }
  // Without varconf: four columns.
  ASSERT_EQ(run(dir, "fnin = 's.txt', varconf = F, outformat = 'csv'").exit_status, 0);
  EXPECT_EQ(test::lines_of(dir.read("r.res"))[0], "Time,Mean,Var,Np");
  // The mean's limits of the one-point window are empty too, where the
  // script holds the fill value.
  ASSERT_EQ(run(dir, "fnin = 's.txt', stats = 'meanci', outformat = 'csv'").exit_status, 0);
  const std::vector<std::string> table = test::lines_of(dir.read("r.res"));
  EXPECT_EQ(table[0], "Time,Mean,Var,Np,VarLo,VarHi,MeanLo,MeanHi");
  int one_point = 0;
  for (std::size_t k = 1; k < table.size(); ++k) {
    const std::vector<std::string> f = split(table[k], ',');
    ASSERT_EQ(f.size(), 8u) << table[k];
    // Fields 6 and 7 are MeanLo and MeanHi. They must be empty exactly when the window has one
    // point or its mean is itself empty; the equality checks both directions, so a limit missing
    // elsewhere fails too.
    const bool none = f[3] == "1";
    one_point += none;
    EXPECT_EQ(f[6].empty(), none || f[1].empty()) << table[k];
    EXPECT_EQ(f[7].empty(), none || f[1].empty()) << table[k];
  }
  // Makes sure the lone point at 3000 did give a row, as the loop would otherwise not test that
  // case.
  EXPECT_GT(one_point, 0);
}

// What is refused for a table, and how it is said.
TEST(TableRuns, RefusalsNameTheFileAndTheLine) {
  struct Case {
    const char* name;
    std::string series;
    std::string keys;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"a word among the numbers", "age,d18O\n1,2\n2,x2\n", "format = 'csv'", "",
       "s.csv:3:3: \"x2\" in column 2 d18O is neither a number nor a missing value (an empty field, NA, NaN, N/A); "
       "give further missing-value tokens with the key missing\n"},
      {"three columns", "depth,age,d18O\n1,2,3\n", "format = 'csv'", "",
       "c.cfg:3: s.csv has 3 columns (1 depth, 2 age, 3 d18O): with more than two columns both tcol and xcol must "
       "be given (tcol = 2, xcol = 3, or by name), so that no column is taken for the time by its place\n"},
      {"a name not there", "depth,age,d18O\n1,2,3\n", "format = 'csv',\n tcol = 'time', xcol = 3", "",
       "c.cfg:3: tcol = 'time' names no column of s.csv, which has 3 columns (1 depth, 2 age, 3 d18O)\n"},
      {"auto cannot tell", "1 2\n", "format = 'auto'", "",
       "s.csv:1: format = 'auto' cannot tell the layout from line 1 (\"1 2\"): it holds no tab (tsv) and no comma "
       "(csv), the file does not start with /* (pangaea), and its # lines hold no ## variable line or "
       "Missing_Value tag (noaa); set format, or format = 'free' for numbers separated by blanks\n"},
      {"no data", "# only\n", "format = 'noaa'",
       "\n\n Error - No data in s.csv: the file ends inside its comment header\n", " \n"},
      {"a key of tables with the free format", "1 2\n", "na = 'keep'", "",
       "c.cfg:2: na applies to a table: it needs format = 'csv', 'tsv', 'noaa', 'pangaea' or 'auto' (the free "
       "format takes the first two numbers of a line)\n"},
      {"a format unknown", "1 2\n", "format = 'xlsx'", "",
       "c.cfg:2: format = 'xlsx' is not a layout of the series file ('free', 'csv', 'tsv', 'noaa', 'pangaea' or "
       "'auto')\n"},
      {"a column by a word", "1,2\n", "format = 'csv', tcol = age", "",
       "c.cfg:2: the value of tcol is neither a column number (1, 2, ...) nor a column name in apostrophes: age\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("s.csv", c.series);
    // An earlier result is planted so that the last check can show a refused run neither empties
    // nor replaces it.
    dir.write("r.res", "old\n");
    const ProcessResult r = run(dir, "fnin = 's.csv', " + c.keys);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read("r.res"), "old\n");
  }
}

}  // namespace
}  // namespace kelvaron
