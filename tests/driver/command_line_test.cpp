// The command line of options and series, as a user types it: the forms
// that give the example's result, the refusals before any run, standard
// input and output, and batches of series, one at a time or side by side.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "driver/usage.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace kelvaron {
namespace {

using test::ProcessResult;
using test::run_kelvaron;
using test::TempDir;

const std::string kSource = KELVARON_SOURCE_DIR;
const std::string kExample = test::read_file(kSource + "/examples/core7.res");

// A folder holding examples/core7.txt and examples/core7.cfg, as the
// repository's top folder does.
void copy_example(const TempDir& dir) {
  std::filesystem::create_directory(dir.path("examples"));
  for (const char* name : {"core7.txt", "core7.cfg"})
    std::filesystem::copy_file(kSource + "/examples/" + name, dir.path(std::string("examples/") + name));
}

// The result of a configuration run of the example with `change` made to
// its group (a key's line replaced), written as r.res.
std::string configured(const TempDir& dir, const std::string& from, const std::string& to) {
  std::string cfg = test::read_file(dir.path("examples/core7.cfg"));
  cfg.replace(cfg.find("'examples/core7.res'"), 20, "'r.res'");
  if (!from.empty()) cfg.replace(cfg.find(from), from.size(), to);
  dir.write("r.cfg", cfg);
  const ProcessResult r = run_kelvaron({"r.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  const std::string result = dir.read("r.res");
  std::filesystem::remove(dir.path("r.res"));
  std::filesystem::remove(dir.path("r.cfg"));
  return result;
}

std::string usage_error(const std::string& reason) {
  return "kelvaron: " + reason + "\nUsage: kelvaron [OPTIONS] SERIES...  (kelvaron --help lists the options)\n";
}

// Every form writes x.res with the bytes of the configuration run beside it.
TEST(CommandLine, FormsThatGiveTheConfigurationsResult) {
  TempDir dir;
  copy_example(dir);
  const std::string limits_off = configured(dir, "varconf = .true.", "varconf = .false.");
  const std::string tseg_100 = configured(dir, "tseg    = 50.0", "tseg    = 100.0");
  const std::string alpha_01 = configured(dir, "alpha   = 0.05", "alpha   = 0.01");
  ASSERT_EQ(configured(dir, "", ""), kExample);
  struct Case {
    std::vector<std::string> args;
    const std::string& result;
  };
  const Case cases[] = {
      {{"--tseg", "50", "examples/core7.txt", "-o", "x.res"}, kExample},
      {{"examples/core7.txt", "--tseg=50", "--fnout=x.res"}, kExample},
      {{"--tseg", "5e1", "--alpha", "0.05", "--varconf", "--fnin", "examples/core7.txt", "-o", "x.res"}, kExample},
      {{"-o", "x.res", "--limits", "--tseg", "50", "--", "examples/core7.txt"}, kExample},
      {{"--tseg", "50", "--no-varconf", "examples/core7.txt", "-o", "x.res"}, limits_off},
      {{"--tseg", "50", "--no-limits", "examples/core7.txt", "-o", "x.res"}, limits_off},
      {{"--tseg", "50", "--varconf=F", "examples/core7.txt", "-o", "x.res"}, limits_off},
      {{"--tseg", "50", "--alpha", "0.01", "examples/core7.txt", "-o", "x.res"}, alpha_01},
      // The configuration with options over it; its own series and, with
      // -o, another result.
      {{"examples/core7.cfg", "--tseg", "100", "-o", "x.res"}, tseg_100},
      {{"-c", "examples/core7.cfg", "--tseg", "100", "-o", "x.res"}, tseg_100},
      {{"--config=examples/core7.cfg", "-o", "x.res", "--tseg=100"}, tseg_100},
      {{"-c", "examples/core7.cfg", "--no-limits", "-o", "x.res"}, limits_off},
      {{"-c", "examples/core7.cfg", "examples/core7.txt", "-o", "x.res"}, kExample},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    const ProcessResult r = run_kelvaron(c.args, dir.dir());
    EXPECT_EQ(r.exit_status, 0) << shown << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "") << shown;
    EXPECT_TRUE(dir.read("x.res") == c.result) << shown;
    std::filesystem::remove(dir.path("x.res"));
  }
  // The configuration with no -o writes its own fnout.
  const ProcessResult r = run_kelvaron({"examples/core7.cfg", "--alpha", "0.05"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(dir.read("examples/core7.res") == kExample);
}

// The result's name by default: the series' base name with .res, in the
// current folder; -o FOLDER puts them there.
TEST(CommandLine, ResultNames) {
  TempDir dir;
  copy_example(dir);
  dir.write("a.b.txt", test::kSevenPointSeries);
  dir.write("plain", test::kSevenPointSeries);
  std::filesystem::create_directory(dir.path("out"));
  ProcessResult r = run_kelvaron({"--tseg", "50", "examples/core7.txt"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(dir.read("core7.res") == kExample);
  r = run_kelvaron({"--tseg", "2.5", "a.b.txt", "plain", "examples/core7.txt", "-o", "out"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(dir.exists("out/a.b.res"));
  EXPECT_TRUE(dir.exists("out/plain.res"));
  EXPECT_TRUE(dir.exists("out/core7.res"));
  EXPECT_FALSE(dir.exists("a.b.res"));
}

// Refused before any run, with status 2 and nothing written: the folder
// holds what it held.
TEST(CommandLine, UsageErrors) {
  TempDir dir;
  dir.write("s.txt", test::kSevenPointSeries);
  dir.write("s.res", test::kSevenPointSeries);
  std::filesystem::create_directory(dir.path("a"));
  std::filesystem::create_directory(dir.path("b"));
  std::filesystem::create_symlink("s.res", dir.path("link.txt"));
  dir.write("a/s.txt", test::kSevenPointSeries);
  dir.write("b/s.txt", test::kSevenPointSeries);
  const std::string listing = dir.listing();
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{"--tseg", "5", "--bogus", "s.txt"}, "unknown option '--bogus' (a series of that name is given as ./--bogus)"},
      {{"--tseg", "5", "-x", "s.txt"}, "unknown option '-x' (a series of that name is given as ./-x)"},
      {{"--tseg", "5", "--no-alpha=1", "s.txt"},
       "unknown option '--no-alpha=1' (a series of that name is given as ./--no-alpha=1)"},
      {{"--tseg", "5", "--TSEG", "5", "s.txt"}, "unknown option '--TSEG' (a series of that name is given as ./--TSEG)"},
      {{"s.txt", "--tseg"}, "--tseg needs a value"},
      {{"s.txt", "--tseg", "5", "-o"}, "-o needs a value"},
      {{"--tseg", "5"}, "no SERIES given (and no --config)"},
      {{"--tseg", "5", "-j", "2"}, "no SERIES given (and no --config)"},
      {{"s.txt", "--alpha", "0.05"}, "no --tseg: the window length has no default (--tseg 50: windows of 50 time units)"},
      {{"--tseg", "5", "--tseg", "5", "s.txt"}, "--tseg is given twice (under this or another name)"},
      {{"--tseg", "5", "-o", "x.res", "--fnout", "y.res", "s.txt"}, "--fnout is given twice (under this or another name)"},
      {{"--tseg", "5", "--varconf", "--no-limits", "s.txt"}, "--no-limits is given twice (under this or another name)"},
      {{"--tseg", "5", "--fnin", "s.txt", "s.txt"}, "--fnin names the series, and so does 's.txt'"},
      {{"--tseg", "five", "s.txt"}, "--tseg 'five': the value is not a number"},
      {{"--tseg", "5", "--varconf=maybe", "s.txt"}, "--varconf 'maybe': the value is not T or F"},
      {{"--tseg", "5", "--no-varconf=F", "s.txt"}, "--no-varconf takes no value"},
      {{"--tseg", "5", "-o", "", "s.txt"}, "-o '': the name is empty"},
      {{"--tseg", "5", "-j", "0", "s.txt"}, "-j '0': the number of jobs is a whole number from 1 to 1024"},
      {{"--tseg", "5", "--jobs=2x", "s.txt"}, "--jobs '2x': the number of jobs is a whole number from 1 to 1024"},
      {{"--tseg", "5", "-o", "x.res", "s.txt", "a/s.txt"},
       "-o 'x.res' names no folder, and 2 series need one (-o FOLDER: the results in it under the series' names)"},
      {{"--tseg", "5", "a/s.txt", "b/s.txt"},
       "the series 'a/s.txt' and 'b/s.txt' would both write 's.res' (-o FOLDER, or run them apart)"},
      {{"--tseg", "5", "s.txt", "link.txt"}, "the result 's.res' of 's.txt' is the series 'link.txt'; it is not overwritten"},
      {{"--tseg", "5", "-", "-"}, "- (standard input) is given twice"},
      {{"--tseg", "5", "-", "s.txt", "-o", "a"}, "- (standard input) gives no result name in a folder: use -o FILE or -o -"},
      {{"--tseg", "5", ".."}, "the series '..' gives no result name (-o names one)"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run_kelvaron(c.args, dir.dir());
    EXPECT_EQ(r.exit_status, 2) << c.reason;
    EXPECT_EQ(r.out, "") << c.reason;
    EXPECT_EQ(r.err, usage_error(c.reason));
    EXPECT_EQ(dir.listing(), listing) << c.reason;
  }
  // A series named like an option, reached through its path.
  dir.write("-x", test::kSevenPointSeries);
  const ProcessResult r = run_kelvaron({"--tseg", "2.5", "./-x"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(dir.exists("-x.res"));
  const ProcessResult after_dashes = run_kelvaron({"--tseg", "2.5", "-o", "y.res", "--", "-x"}, dir.dir());
  EXPECT_EQ(after_dashes.exit_status, 0) << after_dashes.out << after_dashes.err;
  const std::string by_path = dir.read("-x.res");
  const std::string by_name = dir.read("y.res");
  EXPECT_EQ(by_name.substr(by_name.find("plot")), by_path.substr(by_path.find("plot")));
}

// A value the options give is checked as the group's would be, and warned
// about without a file to blame.
TEST(CommandLine, ValuesAreCheckedAsTheGroupsAre) {
  TempDir dir;
  copy_example(dir);
  ProcessResult r = run_kelvaron({"--tseg", "50", "--alpha", "1.5", "examples/core7.txt"}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kelvaron: options: alpha must lie strictly between 0 and 1 when varconf is true, not 1.50000000\n");
  EXPECT_FALSE(dir.exists("core7.res"));
  r = run_kelvaron({"-c", "examples/core7.cfg", "--alpha", "1.5", "-o", "x.res"}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "kelvaron: options: alpha must lie strictly between 0 and 1 when varconf is true, not 1.50000000\n");
  // Without limits alpha is not used, so not checked.
  r = run_kelvaron({"-c", "examples/core7.cfg", "--alpha", "1.5", "--no-limits", "-o", "x.res"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  r = run_kelvaron({"--tseg", "50", "--alpha", "0.95", "examples/core7.txt", "-o", "y.res"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "kelvaron: warning: alpha = 0.95 is the significance level: it gives 5 % limits for the variance (95 % "
            "limits are alpha = 0.05)\n");
}

// Standard input as the series, standard output as the result.
TEST(CommandLine, StandardInputAndOutput) {
  TempDir dir;
  copy_example(dir);
  std::string expected = kExample;
  expected.replace(expected.find("# File = examples/core7.txt\n"), 28, "# File = -\n");
  expected.replace(expected.find("set title 'examples/core7.txt'\n"), 31, "set title '-'\n");
  const auto shell = [&](const std::string& command) {
    return test::run_process("/bin/sh", {"-c", "cd \"$1\" && " + command, KELVARON_EXE, dir.dir()});
  };
  for (const std::string& command :
       {std::string("cat examples/core7.txt | \"$0\" --tseg 50 - -o -"), std::string("\"$0\" --tseg 50 - < examples/core7.txt")}) {
    const ProcessResult r = shell(command);
    EXPECT_EQ(r.exit_status, 0) << command << r.err;
    EXPECT_EQ(r.err, "") << command;
    EXPECT_TRUE(r.out == expected) << command << "\n" << r.out.substr(0, 400);
  }
  // -o - for a series file: the result's bytes on standard output.
  ProcessResult r = shell("\"$0\" --tseg 50 examples/core7.txt -o -");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(r.out == kExample);
  // Standard input into a file; not into the file it is read from.
  r = shell("\"$0\" --tseg 50 - -o in.res < examples/core7.txt");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir.read("in.res") == expected);
  dir.write("s.txt", test::kSevenPointSeries);
  r = shell("\"$0\" --tseg 2.5 - -o s.txt < s.txt");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "\n\n Error - The result file s.txt is the series file -; it is not overwritten\n");
  EXPECT_EQ(r.err, " \n");
  EXPECT_EQ(dir.read("s.txt"), test::kSevenPointSeries);
  // A failure's message leaves standard output to the result alone.
  r = shell("\"$0\" --tseg 2.5 missing.txt -o -");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("\n\n Error - Can't open missing.txt\nkelvaron: missing.txt: No such file or directory", 0), 0u)
      << r.err;
}

// Several series: each result the bytes of its single run, whatever the
// number of jobs; a failure is reported and the others are written.
TEST(CommandLine, SeveralSeriesOneAtATimeOrSideBySide) {
  TempDir dir;
  copy_example(dir);
  std::vector<std::string> names;
  for (int k = 0; k < 6; ++k) {
    std::string series = "# series " + std::to_string(k) + "\n";
    for (int i = 0; i < 400 + 150 * k; ++i)
      series += std::to_string(i * 0.37 + k) + " " + std::to_string((i * (k + 3)) % 11 * 0.25) + "\n";
    names.push_back(std::string("s").append(std::to_string(k)).append(".txt"));
    dir.write(names.back(), series);
  }
  std::vector<std::string> single;
  for (const std::string& name : names) {
    const ProcessResult r = run_kelvaron({"--tseg", "7.5", name, "-o", "single.res"}, dir.dir());
    ASSERT_EQ(r.exit_status, 0) << r.err;
    single.push_back(dir.read("single.res"));
  }
  std::filesystem::create_directory(dir.path("out"));
  for (const char* jobs : {"1", "3", "8"}) {
    std::vector<std::string> args = {"-j", jobs, "--tseg", "7.5", "-o", "out"};
    args.insert(args.end(), names.begin(), names.end());
    const ProcessResult r = run_kelvaron(args, dir.dir());
    EXPECT_EQ(r.exit_status, 0) << jobs << r.err;
    EXPECT_EQ(r.out + r.err, "") << jobs;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string result = "out/s" + std::to_string(i) + ".res";
      EXPECT_TRUE(dir.read(result) == single[i]) << jobs << " " << result;
      std::filesystem::remove(dir.path(result));
    }
  }
  // The Done-when form: three series with -j 3 in the current folder.
  ProcessResult r = run_kelvaron({"-j", "3", "--tseg", "7.5", "s0.txt", "s1.txt", "s2.txt"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(dir.read(std::string("s").append(std::to_string(i)).append(".res")) == single[i]) << i;

  // One missing, one without data: both named, the others written.
  dir.write("empty.txt", "# nothing\n");
  for (const char* jobs : {"1", "4"}) {
    r = run_kelvaron({"-j", jobs, "--tseg", "7.5", "-o", "out", "s0.txt", "missing.txt", "empty.txt", "s1.txt"},
                     dir.dir());
    EXPECT_EQ(r.exit_status, 1) << jobs;
    EXPECT_NE(r.out.find("\n\n Error - Can't open missing.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\n Error - No data in empty.txt: the file ends inside its comment header\n"),
              std::string::npos)
        << r.out;
    const std::string summary = "kelvaron: 2 of 4 series failed: missing.txt, empty.txt\n";
    ASSERT_GE(r.err.size(), summary.size());
    EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary) << r.err;
    EXPECT_TRUE(dir.read("out/s0.res") == single[0]) << jobs;
    EXPECT_TRUE(dir.read("out/s1.res") == single[1]) << jobs;
    EXPECT_FALSE(dir.exists("out/missing.res"));
    EXPECT_FALSE(dir.exists("out/empty.res"));
  }
}

// KELVARON_THREADS and -j set the threads the rows are formatted on; the
// result is the same bytes whatever they are, and a value of the variable
// that is no number of threads is named in a warning (the run goes on).
TEST(CommandLine, TheThreadsChangeNoByteOfTheResult) {
  TempDir dir;
  std::string series;
  for (int i = 0; i < 30000; ++i) series += std::to_string(i * 0.37) + " " + std::to_string((i * 7) % 13 * 0.25) + "\n";
  dir.write("s.txt", series);
  const auto run = [&](const char* threads, std::vector<std::string> args) {
    if (threads != nullptr) setenv("KELVARON_THREADS", threads, 1);
    args.insert(args.end(), {"--tseg", "7.5", "-o", "r.res", "s.txt"});
    const ProcessResult r = run_kelvaron(args, dir.dir());
    unsetenv("KELVARON_THREADS");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return std::make_pair(dir.read("r.res"), r.out + r.err);
  };
  const auto [one, quiet] = run("1", {});
  EXPECT_EQ(quiet, "");
  for (const char* threads : std::initializer_list<const char*>{"2", "4", "16", nullptr})
    EXPECT_TRUE(run(threads, {}) == std::make_pair(one, quiet)) << (threads != nullptr ? threads : "unset");
  for (const char* jobs : {"1", "3"}) EXPECT_TRUE(run("bad", {"-j", jobs}) == std::make_pair(one, quiet)) << jobs;
  const auto [result, warned] = run("many", {});
  EXPECT_TRUE(result == one);
  EXPECT_EQ(warned.rfind("kelvaron: warning: KELVARON_THREADS = 'many' is not a whole number from 1 to 1024: the "
                         "machine's count of ",
                         0),
            0u)
      << warned;
}

// A list key takes its items in one argument; the table of keys has none
// yet, so the value reader is tried on keys of a table of its own.
TEST(CommandLine, ListValues) {
  ConfigKey reals;
  reals.name = "quantiles";
  reals.type = KeyType::real_list;
  ConfigKey texts;
  texts.name = "stats";
  texts.type = KeyType::text_list;
  KeyValue v;
  ASSERT_FALSE(option_value(reals, "--quantiles", "0.05,0.95", v).has_value());
  EXPECT_EQ(std::get<std::vector<float>>(v), (std::vector<float>{0.05f, 0.95f}));
  ASSERT_FALSE(option_value(reals, "--quantiles", " 0.5 , 1e-3", v).has_value());
  EXPECT_EQ(std::get<std::vector<float>>(v), (std::vector<float>{0.5f, 1e-3f}));
  ASSERT_FALSE(option_value(texts, "--stats", "median,ar1", v).has_value());
  EXPECT_EQ(std::get<std::vector<std::string>>(v), (std::vector<std::string>{"median", "ar1"}));
  const std::pair<const ConfigKey*, std::string> refused[] = {
      {&reals, "--quantiles '0.05,,0.95': the list holds an empty item"},
      {&reals, "--quantiles '0.05,x': 'x' is not a number"},
      {&texts, "--stats 'median,': the list holds an empty item"},
  };
  const char* args[] = {"0.05,,0.95", "0.05,x", "median,"};
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    const std::optional<UsageError> e = option_value(*refused[i].first, refused[i].first == &reals ? "--quantiles" : "--stats", args[i], v);
    ASSERT_TRUE(e.has_value()) << args[i];
    EXPECT_EQ(e->message, refused[i].second);
  }
}

// Every key of the table is an option of the help, and of the completion.
TEST(CommandLine, EveryKeyIsAnOption) {
  const std::string help = info_text("--help").value_or("");
  for (const ConfigKey& k : config_keys()) {
    const std::string name(k.name);
    EXPECT_TRUE(help.find("  --" + name + " ") != std::string::npos || help.find("-o, --" + name + " ") != std::string::npos ||
                help.find("  --" + name + ", --no-" + name) != std::string::npos)
        << name;
  }
}

// The completion as bash runs it, on the options the program lists.
TEST(CommandLine, BashCompletion) {
  TempDir dir;
  dir.write("core.txt", "");
  dir.write("core.cfg", "");
  const std::string script = kSource + "/packaging/bash-completion/kelvaron";
  const auto complete = [&](const std::string& words) {
    const ProcessResult r = test::run_process(
        "/bin/bash",
        {"-c", "source \"$1\" && cd \"$2\" && COMP_WORDS=(\"$0\" " + words +
                   ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _kelvaron && echo \"${COMPREPLY[*]}\"",
         KELVARON_EXE, script, dir.dir()});
    EXPECT_EQ(r.exit_status, 0) << words << r.err;
    EXPECT_EQ(r.err, "") << words;
    return r.out;
  };
  EXPECT_EQ(complete("--tse"), "--tseg\n");
  EXPECT_EQ(complete("--ts"), "--tseg --tstep --tstart\n");
  EXPECT_EQ(complete("--no-"), "--no-varconf --no-limits --no-strict\n");
  EXPECT_EQ(complete("-j"), "-j\n");
  EXPECT_EQ(complete("--tseg ''"), "\n");                      // a number: nothing to offer
  EXPECT_EQ(complete("--tseg 50 core.t"), "core.txt\n");       // a series
  EXPECT_EQ(complete("-c core.c"), "core.cfg\n");              // a configuration
  EXPECT_EQ(complete("--config=core.c"), "--config=core.cfg\n");
  EXPECT_EQ(complete("--config = core.c"), "core.cfg\n");      // "=" a word of its own
  std::string all = complete("-");
  all = std::string(" ").append(all.substr(0, all.size() - 1)).append(" ");
  for (const ConfigKey& k : config_keys())
    EXPECT_NE(all.find(" --" + std::string(k.name) + " "), std::string::npos) << k.name;
  for (const char* other : {"-o", "--limits", "-c", "--config", "-j", "--jobs", "--help", "--version"})
    EXPECT_NE(all.find(std::string(" ").append(other).append(" ")), std::string::npos) << other;
}

}  // namespace
}  // namespace kelvaron
