// Input that is read, but probably not as meant: each layout of
// warning_cases/ runs as a process and must give its warning on standard
// error, exit status 0, nothing on standard output, and the very result file
// the program wrote before it warned (NAME.res, kept from then).
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

using test::ProcessResult;
using test::TempDir;

// Runs the kelvaron program on small prepared inputs and compares what it prints and writes with
// stored expectations. The table of cases feeds one parameterised test, which copies a case's
// series and settings into a temporary folder, runs the program there, and checks exit status,
// both output streams and the result file. Two further tests build their own input in code, for a
// very long file and for a control character in a file name. Expected messages are compared as
// exact text or as a prefix, so a change of wording in the program must be made here too.
const std::string kCases = std::string(KELVARON_SOURCE_DIR) + "/tests/driver/warning_cases/";

// One row of the table below. To add a case, put its three files into the folder and a row into
// the table; the test body needs no change.
struct WarningCase {
  // It also becomes the test's name in the suite, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;  // warning_cases/NAME.txt, NAME.cfg and NAME.res
  // Several warnings stand here one after the other in the order they are printed, each with its
  // own line end; an empty string means that nothing may be printed.
  std::string err;   // standard error, exactly
};

// Follows the first warning in the cases where reading stopped before any pair was complete. The
// count 0 is part of the text, so fewer_than_three_points, with 2 pairs, spells out its own
// message.
const std::string kNoWindow =
    "kelvaron: warning: s.txt holds 0 pairs: a window starts at a point and needs two more after it, so no window "
    "can be formed\n";
// A fragment, not a whole line: it starts with a blank and has no line end, because it stands
// between the warning and its count of further lines. third_column expects the same warning
// without this hint.
const std::string kSplit = " (a comma separates values, so a decimal comma or a thousands separator splits a number)";

class Warnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(Warnings, SaysWhatHappenedAndKeepsTheResult) {
  const WarningCase& c = GetParam();
  TempDir dir;
  // The inputs get the same short names in every case, since the expected messages begin with
  // s.txt or c.cfg and not with the name of the case.
  dir.write("s.txt", test::read_file(kCases + c.name + ".txt"));
  dir.write("c.cfg", test::read_file(kCases + c.name + ".cfg"));
  const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  // Whole-string equality also fails on an extra warning, a missing one or a changed order, which
  // a search for the expected text would let through.
  EXPECT_EQ(r.err, c.err);
  const std::string before = test::read_file(kCases + c.name + ".res");
  // Guards the comparison below: if the kept file and the new result both came back empty, they
  // would be equal and the test would pass without having compared anything. ASSERT ends the test
  // here.
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(dir.read("r.res"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Warnings,
    ::testing::Values(
        WarningCase{"clean", ""},
        WarningCase{
            "na_missing_value",
            "s.txt:10: warning: the data end here at \"NA\", which is not a number: 8 pairs read, 49 lines with "
            "text after this one not read; write a missing value as NaN\n"},
        WarningCase{"header_without_hash",
                    "s.txt:1: warning: the data end here at \"age_kyr\", which is not a number: 0 pairs read, 20 lines "
                    "with text after this one not read; a header line must start with # in its first column\n" +
                        kNoWindow},
        WarningCase{
            "header_with_comma",
            "s.txt:1: warning: the data end here at \"age\", which is not a number: 0 pairs read, 20 lines with "
            "text after this one not read; a header line must start with # in its first column\n" +
                kNoWindow},
        WarningCase{"header_blank_before_hash",
                    "s.txt:2: warning: the data end here at \"#\", which is not a number: 0 pairs read, 20 lines with "
                    "text after this one not read; a comment line must start with # in its first column\n" +
                        kNoWindow},
        WarningCase{"empty_line_in_header",
                    "s.txt:3: warning: the data end here at \"#\", which is not a number: 0 pairs read, 20 lines with "
                    "text after this one not read; an empty line ends the comment header: remove it or start it "
                    "with #\n" +
                        kNoWindow},
        WarningCase{
            "spreadsheet_export",
            "s.txt:1: warning: the data end here at \"age;d13C\", which is not a number: 0 pairs read, 20 lines "
            "with text after this one not read; a semicolon is not a separator: separate values by blanks, "
            "tabs or one comma, and write decimals with a point\n" +
                kNoWindow},
        WarningCase{"cr_only_line_ends",
                    "s.txt:1: warning: the data end here at \"3.000?1.000\", which is not a number: 0 pairs read, 0 "
                    "lines with text after this one not read; the line ends of the file are CR only: save it with LF "
                    "or CR LF line ends\n" +
                        kNoWindow},
        WarningCase{"decimal_commas",
                    "s.txt:2: warning: more than two numbers on this line: only the first two are read" + kSplit +
                        " (19 more lines like it)\n"},
        WarningCase{"thousands_separator",
                    "s.txt:2: warning: more than two numbers on this line: only the first two are read" + kSplit +
                        " (11 more lines like it)\n"
                        "kelvaron: warning: tseg = 4.5 reaches past the last point from the first window (the times of "
                        "s.txt run from 1 to 1), so no window is formed; tseg is in the units of the series' times\n"},
        WarningCase{"third_column",
                    "s.txt:2: warning: more than two numbers on this line: only the first two are read (19 more lines "
                    "like it)\n"},
        // The lone number takes the next line's first as its value; the
        // second number of that line is then a number too many.
        WarningCase{"one_number_line",
                    "s.txt:8: warning: one number on this line: its pair takes the second value from line 9, and every "
                    "later pair may be shifted\n"
                    "s.txt:9: warning: more than two numbers on this line: only the first two are read\n"},
        WarningCase{"last_single_number",
                    "s.txt:22: warning: the file ends after one number of a pair: it is dropped\n"},
        WarningCase{"falling_times",
                    "s.txt:3: warning: the times fall here (18 after 19): a window takes the points after its first up "
                    "to one more than tseg later, so with falling times it reaches to the end; list the points in "
                    "rising time (ages from young to old) (18 more falls)\n"},
        WarningCase{"tseg_past_the_record",
                    "kelvaron: warning: tseg = 4500 reaches past the last point from the first window (the times of "
                    "s.txt run from 0 to 19), so no window is formed; tseg is in the units of the series' times\n"},
        WarningCase{"fewer_than_three_points",
                    "kelvaron: warning: s.txt holds 2 pairs: a window starts at a point and needs two more after it, "
                    "so no window can be formed\n"},
        WarningCase{"nan_time",
                    "s.txt:11: warning: the time of point 10 is NaN: its window takes every later point, so the scan "
                    "ends there with 9 windows and the 10 points after it start none\n"},
        WarningCase{"tseg_negative",
                    "kelvaron: warning: tseg = -4.5 is not positive: a window holds only the points at its own first "
                    "time, so every window holds one point and its variance is NaN; tseg is the window length\n"},
        WarningCase{
            "tseg_zero",
            "kelvaron: warning: tseg = 0 is not positive: a window holds only the points at its own first time, "
            "so most windows hold one point and its variance is NaN; tseg is the window length\n"},
        WarningCase{"tseg_nan",
                    "kelvaron: warning: tseg is NaN: no point lies beyond a window, so no window is formed\n"},
        WarningCase{"alpha_confidence_level",
                    "c.cfg:3: warning: alpha = 0.95 is the significance level: it gives 5 % limits for the variance "
                    "(95 % limits are alpha = 0.05)\n"},
        WarningCase{"text_after_group_end",
                    "c.cfg:3: warning: the group ends at / and the rest of this line, \"/ window\", is not read (a "
                    "comment starts with !)\n"},
        WarningCase{"tseg_shorter_than_steps",
                    "kelvaron: warning: tseg = 0.5 is shorter than every step of the times (the smallest is 1, from 0 "
                    "to 1): every window holds one point and its variance is NaN; tseg is the window length, in the "
                    "units of the series' times\n"},
        WarningCase{"times_single_precision_merges",
                    "s.txt: warning: 18 times equal the time before, and single precision stores times near 1.7e+09 "
                    "with a spacing of 128, as wide as their smallest step: times the file tells apart are probably "
                    "stored alike; subtract an origin from the times (such as 1700000000) to keep their steps\n"},
        WarningCase{"values_single_precision_erases",
                    "s.txt:3: warning: the value \"100000001\" is stored as 100000000, like the first value "
                    "\"100000000\" and every other value (single precision's spacing there is 8): the spread of the "
                    "values is lost; subtract a level from the values (such as 100000000)\n"},
        WarningCase{
            "text_after_end",
            "c.cfg:2: warning: the group ends at &end and the rest of this line, \"of the run\", is not read (a "
            "comment starts with !)\n"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A cause on every line of a long file is said once, at its first line,
// with the count of the others.
TEST(WarningsOnce, ARecurringCauseIsCountedNotRepeated) {
  TempDir dir;
  std::string s = "# t x err\n";
  for (int i = 0; i < 200000; ++i) s += std::to_string(i) + " 1.25 0.5\n";
  s += "200000\n200001\n";  // a pair over two lines, once
  dir.write("s.txt", s);
  // A tseg of 2.5 is longer than the step of 1 and far shorter than the record, so the warnings
  // about tseg stay out of the expected text.
  dir.write("c.cfg", "&cfg\n tseg = 2.5, fnin = 's.txt', fnout = 'r.res'\n/\n");
  const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "s.txt:2: warning: more than two numbers on this line: only the first two are read (199999 more lines "
            "like it)\n"
            "s.txt:200002: warning: one number on this line: its pair takes the second value from line 200003, and "
            "every later pair may be shifted\n");
}

// A name in a warning is shown as the messages show names: control
// characters masked.
TEST(WarningsOnce, NamesAreMasked) {
  TempDir dir;
  dir.write("s\x1b[2J.txt", "# t x\n3 1\n2 1\n1 1\n");
  // The settings need the same raw byte in fnin, or the program would look for another file.
  dir.write("c.cfg", "&cfg\n tseg = 2.5, fnin = 's\x1b[2J.txt', fnout = 'r.res'\n/\n");
  const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  // rfind with position 0 tests only the start of the text, so the advice and the count after it
  // are left open here. The single ESC becomes one question mark, while the printable [2J stays.
  EXPECT_EQ(r.err.rfind("s?[2J.txt:3: warning: the times fall here (2 after 3)", 0), 0u) << r.err;
  // The check above covers only the beginning; this one makes sure that no raw ESC comes later in
  // the output either.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace kelvaron
