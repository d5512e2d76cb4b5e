// The result file read by gnuplot as the script it claims to be: the
// program writes it from a small series, then gnuplot runs it with a PNG
// terminal set first, exactly as a user would:
//
//   gnuplot -e "set terminal png; set output 'x.png'" result.res
//
// gnuplot must take the header as comments and commands, the rows as the
// inline data of "plot '-'", the series name as the plot title, and write a
// whole PNG image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "output/plot_title.h"
#include "gnuplot/gnuplot_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

using test::ProcessResult;
using test::run_kelvaron;
using test::run_process;
using test::TempDir;
using test::WithGnuplot;
using test::is_complete_png;

// gnuplot run in `dir` with HOME pointed there, so that a personal
// ~/.gnuplot start-up file cannot change what is tested.
ProcessResult run_gnuplot(const std::string& gnuplot, const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all{"HOME=" + dir.dir(), gnuplot};
  all.insert(all.end(), args.begin(), args.end());
  return run_process("/usr/bin/env", all, dir.dir());
}

// What gnuplot says about a script whose inline data has no rows, less the
// lines that only say there is nothing to plot.  Anything left is a real
// complaint (a syntax error, an unknown command).
std::string complaints_beyond_no_data(const std::string& err) {
  static const std::regex no_data(
      R"("r\.res" line [0-9]+: (warning: Skipping data file with no valid points|x range is invalid))");
  std::istringstream lines(err);
  std::string line;
  std::string rest;
  while (std::getline(lines, line)) {
    const bool nothing_to_plot = line.empty() || line == "plot '-' u 1:2" ||
                                 line.find_first_not_of(' ') == line.find('^') ||
                                 std::regex_match(line, no_data);
    if (!nothing_to_plot) rest += line + "\n";
  }
  return rest;
}

// Times 1, 2, 3, 3.5 then a gap: with tseg 2.5 the windows have 4, 3, 2 and
// 1 points, so the rows hold computed limits, the fill value and -NaN.
const char* const kMixed = "# mixed windows\n1.0 2.0\n2.0 4.0\n3.0 8.0\n3.5 6.0\n10.0 1.0\n11.0 1.0\n12.0 1.0\n";
// Gaps of 10 with tseg 1: three one-point windows, each with variance -NaN.
const char* const kGaps = "0 1.5\n10 2.5\n20 3.5\n30 4.5\n40 5.5\n";
// Three points: the scan ends at once and the file has no rows.
const char* const kShort = "# too short for a window\n1 1\n2 2\n3 3\n";

struct PlotCase {
  const char* label;
  const char* series_name;   // the file name, as fnin gives it after unquoting
  const char* fnin_literal;  // the quoted value in the configuration file
  const char* series;
  const char* settings;      // tseg and varconf
  const char* must_hold;     // a text of the result file the case is about
  const char* data_range;    // gnuplot's x and y data range, "" for no rows
};

const PlotCase kCases[] = {
    {"limits", "s.txt", "'s.txt'", kMixed, "tseg = 2.5", "0.350000E+01  0.600000E+01  -NaN              1  -.999990E+05",
     "2.375 3.5 5.0 7.0"},
    {"no_limits", "s.txt", "'s.txt'", kMixed, "tseg = 2.5, varconf = F",
     "0.350000E+01  0.600000E+01  -NaN              1\n", "2.375 3.5 5.0 7.0"},
    {"one_point_windows", "s.txt", "'s.txt'", kGaps, "tseg = 1",
     "0.200000E+02  0.350000E+01  -NaN              1  -.999990E+05  -.999990E+05\n", "0.0 20.0 1.5 3.5"},
    {"no_rows_limits", "s.txt", "'s.txt'", kShort, "tseg = 1", "VarHi\n", ""},
    {"no_rows_no_limits", "s.txt", "'s.txt'", kShort, "tseg = 1, varconf = F", "Np\n", ""},
    {"blanks_in_name", "core 7 a.txt", "'core 7 a.txt'", kMixed, "tseg = 2.5", "set title 'core 7 a.txt'\n",
     "2.375 3.5 5.0 7.0"},
    // gnuplot's single-quoted string takes '' for one apostrophe, but only
    // after a character that is not one: such names are written escaped.
    {"apostrophe_in_name", "it's core 7.txt", "\"it's core 7.txt\"", kMixed, "tseg = 2.5",
     "set title 'it''s core 7.txt'\n", "2.375 3.5 5.0 7.0"},
    {"apostrophe_at_the_end", "core 7'", "'core 7'''", kMixed, "tseg = 2.5", "set title 'core 7'''\n",
     "2.375 3.5 5.0 7.0"},
    {"apostrophes_at_both_ends", "'q'", "'''q'''", kMixed, "tseg = 2.5", "set title \"\\047q\\047\"\n",
     "2.375 3.5 5.0 7.0"},
    {"apostrophes_in_a_row", "a''b c'", "\"a''b c'\"", kMixed, "tseg = 2.5",
     "set title \"a\\047\\047b c\\047\"\n", "2.375 3.5 5.0 7.0"},
    // Backquotes run a shell command in gnuplot, except inside a
    // single-quoted string.
    {"backquotes_in_name", "c`touch tampered`.txt", "'c`touch tampered`.txt'", kMixed, "tseg = 2.5",
     "set title 'c`touch tampered`.txt'\n", "2.375 3.5 5.0 7.0"},
};

void PrintTo(const PlotCase& c, std::ostream* os) { *os << c.label; }

class ResultPlot : public WithGnuplot, public ::testing::WithParamInterface<PlotCase> {};

TEST_P(ResultPlot, GnuplotRunsTheResultFile) {
  const PlotCase& c = GetParam();
  TempDir dir;
  dir.write(c.series_name, c.series);
  dir.write("c.cfg", std::string("&cfg\n") + c.settings + ",\nfnin = " + c.fnin_literal + ",\nfnout = 'r.res'\n/\n");
  const ProcessResult run = run_kelvaron({"c.cfg"}, dir.dir());
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::string result = dir.read("r.res");
  ASSERT_NE(result.find(c.must_hold), std::string::npos) << result;

  const ProcessResult plot = run_gnuplot(gnuplot_, dir, {"-e", "set terminal png; set output 'x.png'", "r.res"});
  if (*c.data_range == '\0') {
    EXPECT_EQ(complaints_beyond_no_data(plot.err), "") << plot.err;
  } else {
    EXPECT_EQ(plot.exit_status, 0) << plot.err;
    EXPECT_EQ(plot.err, "");
    EXPECT_TRUE(is_complete_png(dir.read("x.png"))) << "x.png: " << dir.read("x.png").size() << " bytes";

    // What gnuplot made of it: the title is the series name, and the data
    // range spans every row, the last one (a one-point window) included.
    const ProcessResult seen = run_gnuplot(
        gnuplot_, dir,
        {"-e", "set terminal png; set output 'y.png'", "r.res", "-e",
         "show title; print GPVAL_DATA_X_MIN, GPVAL_DATA_X_MAX, GPVAL_DATA_Y_MIN, GPVAL_DATA_Y_MAX"});
    EXPECT_EQ(seen.exit_status, 0) << seen.err;
    EXPECT_NE(seen.err.find(std::string("title is \"") + c.series_name + "\","), std::string::npos) << seen.err;
    EXPECT_NE(seen.err.find(std::string("\n") + c.data_range + "\n"), std::string::npos) << seen.err;
  }
  EXPECT_FALSE(dir.exists("tampered"));
}

// The README's plot of the shipped example: the script still runs on the
// shipped result and draws a whole image, without a word from gnuplot.
using ExamplePlot = WithGnuplot;

TEST_F(ExamplePlot, ScriptDrawsTheShippedResult) {
  TempDir dir;
  const ProcessResult r =
      run_process("/bin/sh", {KELVARON_SOURCE_DIR "/examples/plot_core7.sh", dir.path("core7.png")}, dir.dir());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(is_complete_png(dir.read("core7.png")));
}

// The folder and file names of gnuplot's two own variables that a title
// could pull in through a macro (@GPVAL_PWD, @ARG0): each would end the
// string early and run the rest as commands.
const char* const kHostileFolder = "x';x=system('touch PWNED');'";
const char* const kHostileScript = "r';x=system('touch PWNED');'";

// The title as `show title` prints it: between double quotes, with a
// backslash before a quote mark or a backslash, and C escapes (octal, r, t)
// for what is not printable.
std::string shown_title(const std::string& err) {
  const std::string lead = "title is \"";
  const std::size_t at = err.find(lead);
  if (at == std::string::npos) return "(no title shown)";
  std::string t;
  for (std::size_t i = at + lead.size(); i < err.size(); ++i) {
    const char c = err[i];
    if (c == '"') return t;
    if (c != '\\' || i + 1 == err.size()) {
      t += c;
      continue;
    }
    const char e = err[++i];
    if (e >= '0' && e <= '7') {
      int v = 0;
      for (int n = 0; n < 3 && i < err.size() && err[i] >= '0' && err[i] <= '7'; ++n, ++i) v = v * 8 + (err[i] - '0');
      --i;
      t += static_cast<char>(v);
    } else {
      const std::string from = "ntrfvab";
      const std::string to = "\n\t\r\f\v\a\b";
      const std::size_t k = from.find(e);
      t += k == std::string::npos ? e : to[k];
    }
  }
  return "(unterminated title)";
}

// The two ways found to make an earlier form of the title run a command:
// a macro naming the script (ARG0) or the folder (GPVAL_PWD), either of
// which holds an apostrophe, in a name the title had to concatenate.
TEST_F(ExamplePlot, TitleMacrosRunNothing) {
  struct Demo {
    const char* series_name;
    const char* fnin_literal;
    bool hostile_folder;
    const char* result_name;
  };
  const Demo demos[] = {
      {"'@ARG0'", "\"'@ARG0'\"", false, kHostileScript},
      {"'@GPVAL_PWD'", "\"'@GPVAL_PWD'\"", true, "r.res"},
  };
  for (const Demo& d : demos) {
    SCOPED_TRACE(d.series_name);
    TempDir top;
    const std::string folder = d.hostile_folder ? top.path(kHostileFolder) : top.dir();
    if (d.hostile_folder) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    }
    {
      std::ofstream(folder + "/" + d.series_name) << kMixed;
      std::ofstream(folder + "/c.cfg") << "&cfg\ntseg = 2.5,\nfnin = " << d.fnin_literal << ",\nfnout = \"" << d.result_name
                                       << "\"\n/\n";
    }
    const ProcessResult run = run_kelvaron({"c.cfg"}, folder);
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    const ProcessResult plot =
        run_process("/usr/bin/env", {"HOME=" + folder, gnuplot_, "-e", "set terminal png; set output 'a.png'",
                                     d.result_name, "-e", "show title"},
                    folder);
    EXPECT_EQ(shown_title(plot.err), d.series_name) << plot.err;
    EXPECT_NE(::access((folder + "/PWNED").c_str(), F_OK), 0) << "the title ran a command";
  }
}

// Random names from the characters that mean something to gnuplot's
// backquote and macro passes or to its strings, each run as the title line
// of a script whose own name and folder are hostile: the title is always
// exactly the name, and nothing runs.  Four shards of 500 (fixed seeds), so
// that ctest runs them side by side.
class TitleShard : public WithGnuplot, public ::testing::WithParamInterface<unsigned> {};

TEST_P(TitleShard, RandomNamesAreTheirOwnTitle) {
  const std::vector<std::string> pieces = {"'",  "''", "\"",        "`",    "@",    ";",
                                           "\\", "!",  "#",         "$(",   ")",    ".",
                                           " ",  "a",  "ARG0",      "@ARG0", "GPVAL_PWD", "system('touch PWNED')",
                                           "system(\"touch PWNED\")", "\r", "\t"};
  std::mt19937 random(GetParam());
  TempDir top;
  const std::string folder = top.path(kHostileFolder);
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string script = folder + "/" + kHostileScript;
  int wrong = 0;
  for (int n = 0; n < 500 && wrong < 5; ++n) {
    std::string name;
    const int count = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < count; ++k) name += pieces[random() % pieces.size()];
    std::ofstream(script, std::ios::trunc) << "set title " << plot_title(name) << "\n";
    const ProcessResult shown = run_process(
        "/usr/bin/env", {"HOME=" + folder, gnuplot_, "-e", "set terminal dumb", kHostileScript, "-e", "show title"},
        folder);
    if (shown_title(shown.err) != name || ::access((folder + "/PWNED").c_str(), F_OK) == 0) {
      ++wrong;
      ADD_FAILURE() << "name [" << name << "] written as [" << plot_title(name) << "]: " << shown.err;
      ::unlink((folder + "/PWNED").c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, TitleShard, ::testing::Values(11u, 12u, 13u, 14u));

INSTANTIATE_TEST_SUITE_P(Forms, ResultPlot, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlotCase>& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace kelvaron
