// The program as a user runs it: a process on real files in a folder of its
// own, judged by its files, its two console streams and its exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

using test::ProcessResult;
using test::run_kelvaron;
using test::TempDir;

const char* const kHeaderWithLimits =
    "# KELVARON 1.2.1\n#\n# Input:\n# ------\n# File = s.txt\n# TSeg =  2.50000000\n"
    "# alpha =  5.00000007E-02\n#\n# Result Columns:\n# ---------------\n"
    "#  1:  Time = Time or age\n#  2:  Mean = Time-dependent mean\n"
    "#  3:   Var = Time-dependent variance\n#  4:    Np = Number of points in window\n"
    "#  5: VarLo = Lower confidence level for variance\n#  6: VarHi = Upper confidence level for variance\n"
    "#\nset title 's.txt'\nset xlabel 'Age'\nset ylabel 'Mean'\n#\nplot '-' u 1:2\n"
    "#  Time           Mean          Var          Np     VarLo         VarHi\n";

const char* const kSeries =
    "# test series\n"
    "1.0 2.0\n2.0 4.0\n3.0 8.0\n3.5 6.0\n10.0 1.0\n11.0 1.0\n12.0 1.0\n";

std::string config(const std::string& body) { return "&cfg\n" + body + "\n/\n"; }

void expect_error_stop(const ProcessResult& r, const std::string& line) {
  EXPECT_EQ(r.out, "\n\n" + line + "\n");
  EXPECT_EQ(r.err, " \n");
  EXPECT_EQ(r.exit_status, 1);
}

TEST(Run, WritesTheResultWithLimitsAndStaysSilent) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Windows: points 1-4 (times 1..3.5 within 2.5 of 1), 2-4, 3-4, 4 alone
  // (a gap); the scan ends when the probe of window 5 reaches the last
  // point.  Limits: nu var / quantile, e.g. 20 / 0.2158 and 20 / 9.348 for
  // the first window (chi-square quantiles of 3 degrees of freedom).
  EXPECT_EQ(dir.read("r.res"), std::string(kHeaderWithLimits) +
                                   "0.237500E+01  0.500000E+01  0.666667E+01      4  0.213941E+01  0.926854E+02\n"
                                   "0.283333E+01  0.600000E+01  0.400000E+01      3  0.108432E+01  0.157985E+03\n"
                                   "0.325000E+01  0.700000E+01  0.200000E+01      2  -.999990E+05  -.999990E+05\n"
                                   "0.350000E+01  0.600000E+01  -NaN              1  -.999990E+05  -.999990E+05\n");
  EXPECT_EQ(dir.listing(), "c.cfg\nr.res\ns.txt\n");
}

TEST(Run, WritesTheResultWithoutLimits) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res', varconf = F, alpha = 7"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  const std::string res = dir.read("r.res");
  EXPECT_EQ(res.find("alpha"), std::string::npos);
  EXPECT_NE(res.find("#  Time           Mean          Var          Np\n"
                     "0.237500E+01  0.500000E+01  0.666667E+01      4\n"),
            std::string::npos);
  EXPECT_EQ(res.substr(res.size() - 48), "0.350000E+01  0.600000E+01  -NaN              1\n");
}

TEST(Run, ReproducesTheShippedExample) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.path("examples").c_str(), 0755), 0);
  const std::string src = KELVARON_SOURCE_DIR;
  dir.write("examples/core7.txt", test::read_file(src + "/examples/core7.txt"));
  dir.write("examples/core7.cfg", test::read_file(src + "/examples/core7.cfg"));
  const ProcessResult r = run_kelvaron({"examples/core7.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir.read("examples/core7.res"), test::read_file(src + "/examples/core7.res"));
}

TEST(Run, ArgumentCountOtherThanOneIsE1) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'"));
  const std::vector<std::vector<std::string>> cases = {{}, {"c.cfg", "extra"}, {"c.cfg", "c.cfg"}, {""}};
  for (const auto& args : cases) {
    const ProcessResult r = run_kelvaron(args, dir.dir());
    expect_error_stop(r, " Error - pass config file via the command line!");
  }
  EXPECT_FALSE(dir.exists("r.res"));
}

TEST(Run, ConfigFileThatCannotBeOpenedIsE2) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.path("folder").c_str(), 0755), 0);
  for (const char* path : {"missing.cfg", "folder"}) {
    expect_error_stop(run_kelvaron({path}, dir.dir()), " Error - Can't open config file!");
  }
  EXPECT_EQ(dir.listing(), "folder\n");
}

TEST(Run, ResultFileThatCannotBeCreatedIsE3) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'nodir/out.txt'"));
  expect_error_stop(run_kelvaron({"c.cfg"}, dir.dir()), " Error - Can't create nodir/out.txt");
  EXPECT_EQ(dir.listing(), "c.cfg\ns.txt\n");
}

// A missing or blank name was once opened or created as the empty name
// (" Error - Can't open " with nothing after it); the configuration is to
// blame, at its group end.
TEST(Run, MissingFileNamesAreConfigurationErrors) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tseg = 2.5, fnin = 's.txt'", "c.cfg:3: no fnout in group &cfg: it names the result file to write (fnout = 'core.res')\n"},
      {"tseg = 2.5, fnin = 's.txt', fnout = '   '",
       "c.cfg:3: no fnout in group &cfg: it names the result file to write (fnout = 'core.res')\n"},
      {"", "c.cfg:3: no fnin in group &cfg: it names the series file to read (fnin = 'core.txt')\n"},
      {"tseg = 2.5, fnout = 'r.res'", "c.cfg:3: no fnin in group &cfg: it names the series file to read (fnin = 'core.txt')\n"},
  };
  for (const auto& [body, message] : cases) {
    SCOPED_TRACE(body);
    dir.write("c.cfg", config(body));
    const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message);
  }
  EXPECT_EQ(dir.listing(), "c.cfg\ns.txt\n");
}

TEST(Run, SeriesFileThatCannotBeOpened) {
  TempDir dir;
  dir.write("c.cfg", config("tseg = 2.5, fnin = 'missing.txt   ', fnout = 'r.res'"));
  expect_error_stop(run_kelvaron({"c.cfg"}, dir.dir()), " Error - Can't open missing.txt");
  EXPECT_FALSE(dir.exists("r.res"));
}

TEST(Run, SeriesRefusals) {
  TempDir dir;
  dir.write("empty.txt", "# only a header\n");
  dir.write("empty.cfg", config("tseg = 2.5, fnin = 'empty.txt', fnout = 'r.res'"));
  expect_error_stop(run_kelvaron({"empty.cfg"}, dir.dir()),
                    " Error - No data in empty.txt: the file ends inside its comment header");
  // CR-only line ends make the whole file one comment line.
  dir.write("cr.txt", "# age d13C\r1 2\r3 4\r5 6\r");
  dir.write("cr.cfg", config("tseg = 2.5, fnin = 'cr.txt', fnout = 'r.res'"));
  expect_error_stop(run_kelvaron({"cr.cfg"}, dir.dir()),
                    " Error - No data in cr.txt: the file ends inside its comment header, as its line ends are CR "
                    "only (save it with LF or CR LF line ends)");
  EXPECT_FALSE(dir.exists("r.res"));
}

// Once refused as more than the 25000 pairs a series could hold.
TEST(Run, SeriesOfMoreThan25000Pairs) {
  TempDir dir;
  std::string big = "# 25001 pairs\n";
  for (int i = 0; i < 25001; ++i) big += std::to_string(i) + " 1.5\n";
  dir.write("big.txt", big);
  dir.write("big.cfg", config("tseg = 2.5, fnin = 'big.txt', fnout = 'r.res'"));
  const ProcessResult r = run_kelvaron({"big.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out + r.err, "");
  const std::string res = dir.read("r.res");
  // Windows of three points, up to the one whose probe reaches the last.
  std::size_t lines = 0;
  for (char c : res) lines += c == '\n';
  EXPECT_EQ(lines, 23u + 24997u);
  EXPECT_NE(res.find("\n0.249970E+05  0.150000E+01  0.000000E+00      3  "), std::string::npos);
}

TEST(Run, FewerThanTwoPointsGiveTheHeaderAndNoRows) {
  TempDir dir;
  dir.write("one.txt", "# one point\n1.0 2.0\n");
  dir.write("c.cfg", config("tseg = 2.5, fnin = 'one.txt', fnout = 'r.res'"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  const std::string res = dir.read("r.res");
  EXPECT_EQ(res.substr(res.size() - 72), "#  Time           Mean          Var          Np     VarLo         VarHi\n");
}

TEST(Run, ConfigurationErrorIsOneLineOnStandardError) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", "&cfg\n tseg = 2.5,\n fnin = s.txt\n fnout = 'r.res'\n/\n");
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "c.cfg:3: the value of fnin must be enclosed in apostrophes or quotation marks: s.txt\n");
  EXPECT_FALSE(dir.exists("r.res"));
}

TEST(Run, AlphaOutsideTheOpenUnitIntervalIsRefused) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res',\n alpha = 1"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "c.cfg:3: alpha must lie strictly between 0 and 1 when varconf is true, not 1.00000000\n");
  EXPECT_FALSE(dir.exists("r.res"));
}

TEST(Run, NumericalStopKeepsTheRowsBeforeTheFailingWindow) {
  TempDir dir;
  // Windows 1..3 have 4, 3 and 2 points; window 4 has 750 (nu = 749),
  // where the series of the incomplete gamma function cannot converge.
  std::string s = "0 1\n0.5 2\n0.7 4\n";
  for (int i = 0; i < 760; ++i) s += std::to_string(100 + i) + ".0 " + std::to_string(i % 7) + ".0\n";
  dir.write("s.txt", s);
  dir.write("c.cfg", config("tseg = 749.5, fnin = 's.txt', fnout = 'r.res'"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, " nrerror: a too large, ITMAX too small in gser_s\n");
  EXPECT_EQ(r.err, "program terminated by nrerror\n");
  const std::string res = dir.read("r.res");
  ASSERT_FALSE(res.empty());
  EXPECT_EQ(res.back(), '\n');
  // Header, column header, and the three rows before the failing window.
  int lines = 0;
  for (char c : res) lines += c == '\n';
  EXPECT_EQ(lines, 23 + 3);
}

TEST(Run, ResultNamingAnInputIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  ASSERT_EQ(symlink("s.txt", dir.path("link.txt").c_str()), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"s.txt", " Error - The result file s.txt is the series file s.txt; it is not overwritten"},
      {"./s.txt", " Error - The result file ./s.txt is the series file s.txt; it is not overwritten"},
      {"link.txt", " Error - The result file link.txt is the series file s.txt; it is not overwritten"},
      {"c.cfg", " Error - The result file c.cfg is the config file; it is not overwritten"},
  };
  for (const auto& [fnout, message] : cases) {
    const std::string cfg = config("tseg = 2.5, fnin = 's.txt', fnout = '" + fnout + "'");
    dir.write("c.cfg", cfg);
    expect_error_stop(run_kelvaron({"c.cfg"}, dir.dir()), message);
    EXPECT_EQ(dir.read("s.txt"), kSeries);
    EXPECT_EQ(dir.read("c.cfg"), cfg);
  }
}

TEST(Run, NamesThatWouldBeCutAreRefused) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  const std::string long_cfg(41, 'c');
  dir.write(long_cfg, config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'"));
  // The first 40 characters name a file too: it must not be read instead.
  dir.write(long_cfg.substr(0, 40), config("tseg = 2.5, fnin = 's.txt', fnout = 'wrong.res'"));
  expect_error_stop(run_kelvaron({long_cfg}, dir.dir()),
                    " Error - The config file path is longer than 40 characters: " + long_cfg);
  const std::string long_out(61, 'r');
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = '" + long_out + "'"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "c.cfg:2: the value of fnout is longer than 60 characters, the longest file name the program takes\n");
  EXPECT_FALSE(dir.exists("r.res"));
  EXPECT_FALSE(dir.exists("wrong.res"));
  EXPECT_FALSE(dir.exists(long_out.substr(0, 60)));
}

TEST(Run, WriteFailureIsReportedWithTheFileName) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = '/dev/full'"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, " Error - Can't write /dev/full: No space left on device\n");
}

TEST(Run, ExistingResultIsReplacedWhole) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("r.res", std::string(100000, 'z'));
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'"));
  ASSERT_EQ(run_kelvaron({"c.cfg"}, dir.dir()).exit_status, 0);
  EXPECT_EQ(dir.read("r.res").find('z'), std::string::npos);
}

}  // namespace
}  // namespace kelvaron
