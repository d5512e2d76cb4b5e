// --help, -h, --version and -V as a user types them: answered on standard
// output with status 0, before any file is looked at; in any other company,
// or spelled otherwise, they are configuration paths as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/usage.h"
#include "input/config_keys.h"
#include "input/config_reader.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

using test::ProcessResult;
using test::run_kelvaron;
using test::run_process;
using test::TempDir;

TEST(InfoFlags, VersionIsOneLine) {
  TempDir dir;
  for (const char* flag : {"--version", "-V"}) {
    const ProcessResult r = run_kelvaron({flag}, dir.dir());
    EXPECT_EQ(r.exit_status, 0) << flag;
    EXPECT_EQ(r.out, "kelvaron 1.2.1\n") << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
  EXPECT_EQ(dir.listing(), "");
}

TEST(InfoFlags, HelpGivesTheSynopsisTheKeysAndTheManual) {
  TempDir dir;
  const ProcessResult help = run_kelvaron({"--help"}, dir.dir());
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  // The form of options first, the configuration's path alone beside it.
  EXPECT_EQ(help.out.rfind("Usage: kelvaron [OPTIONS] SERIES...\n       kelvaron CONFIG\n", 0), 0u) << help.out;
  for (const char* word : {"tseg", "fnin", "alpha", "fnout", "varconf", "&cfg", "man kelvaron", "kelvaron-plot"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // A terminal's width, and a text that ends its last line.
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(help.out.back(), '\n');

  const ProcessResult h = run_kelvaron({"-h"}, dir.dir());
  EXPECT_EQ(h.exit_status, 0);
  EXPECT_EQ(h.out, help.out);
  EXPECT_EQ(dir.listing(), "");
}

// The usage's sample group, made from the table of keys, is a group the
// reader takes: every key with its sample value, and no warning.
TEST(InfoFlags, TheHelpsSampleGroupReadsAsWritten) {
  const std::string help = info_text("--help").value_or("");
  const std::size_t start = help.find("  &cfg\n");
  const std::size_t end = help.find("\n  /\n", start);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string group = help.substr(start, end + 5 - start);
  const GroupRead read = read_group(group, config_keys());
  ASSERT_FALSE(read.error.has_value()) << read.error->message;
  for (std::size_t i = 0; i < read.given.size(); ++i) EXPECT_TRUE(read.given[i].has_value()) << config_keys()[i].name;
  Cfg cfg;
  ConfigNotes notes;
  ASSERT_FALSE(parse_config(group, cfg, &notes).has_value());
  EXPECT_TRUE(notes.warnings.empty());
  EXPECT_EQ(cfg.tseg, 50.0f);
  EXPECT_EQ(cfg.fnin, "core7.csv");
  EXPECT_EQ(cfg.alpha, 0.05f);
  EXPECT_EQ(cfg.fnout, "core7.res");
  EXPECT_EQ(cfg.varconf, 1);
  // The defaults line lists every key's start value from the table, in
  // lines of at most 80 characters.
  const std::size_t from = help.find("\nDefaults: tseg 0.0, alpha 0.05, varconf true, ");
  ASSERT_NE(from, std::string::npos);
  const std::size_t to = help.find("; fnin and fnout have none.\n", from);
  ASSERT_NE(to, std::string::npos);
  std::string defaults = help.substr(from + 1, to - from - 1);
  for (std::size_t at = 0, next; at < defaults.size(); at = next + 1) {
    next = defaults.find('\n', at);
    if (next == std::string::npos) next = defaults.size();
    EXPECT_LE(next - at, 80u) << defaults.substr(at, next - at);
  }
  for (const ConfigKey& key : config_keys()) {
    if (!key.needed.empty()) continue;
    EXPECT_NE(defaults.find(std::string(key.name) + " " + default_text(key)), std::string::npos) << key.name;
  }
}

TEST(InfoFlags, OtherwiseTheArgumentIsAConfigurationPath) {
  TempDir dir;
  dir.write("s.txt", "1 1\n2 2\n3 3\n4 4\n");
  dir.write("-h", "&cfg\n tseg = 1.5, fnin = 's.txt', fnout = 'r.res'\n/\n");
  const std::string e2 = "\n\n Error - Can't open config file!\n";
  const std::vector<std::string> refused = {
      "--help c.cfg",  // one path, blank and all
      "-help",        "--HELP", "-v", "--version=1", "--", "--help ",
  };
  const std::string folder = std::filesystem::canonical(dir.dir()).string();
  for (const std::string& arg : refused) {
    const ProcessResult r = run_kelvaron({arg}, dir.dir());
    EXPECT_EQ(r.exit_status, 1) << arg;
    EXPECT_EQ(r.out, e2) << arg;
    // A configuration path that names no file: the system's reason first.
    EXPECT_EQ(r.err, "kelvaron: " + arg +
                         ": No such file or directory (names are relative to the folder the program "
                         "runs in, " +
                         folder + ")\n \n")
        << arg;
  }
  // Among other arguments they are options, answered as they come.
  const ProcessResult help = run_kelvaron({"--help"}, dir.dir());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help", "extra"}, {"s.txt", "--tseg", "x", "-h"}, {"-V", "-h"}}) {
    const ProcessResult r = run_kelvaron(args, dir.dir());
    EXPECT_EQ(r.exit_status, 0) << args[0];
    EXPECT_EQ(r.out, args[0] == "-V" ? "kelvaron 1.2.1\n" : help.out) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
  // A configuration that happens to be named -h is reached through a path.
  const ProcessResult r = run_kelvaron({"./-h"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(dir.exists("r.res"));
}

TEST(InfoFlags, AFullStandardOutputIsAFailure) {
  for (const char* flag : {"--version", "--help"}) {
    const ProcessResult r =
        run_process("/bin/sh", {"-c", std::string("exec \"$0\" ") + flag + " >/dev/full", KELVARON_EXE});
    EXPECT_EQ(r.exit_status, 1) << flag;
    EXPECT_EQ(r.err, "kelvaron: can't write standard output: No space left on device\n") << flag;
  }
}

}  // namespace
}  // namespace kelvaron
