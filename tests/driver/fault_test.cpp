// Hostile input and faults, each run as the program on real files in a
// folder of its own.  Every case ends, within a time bound, either with a
// correct result file or with its message and exit status 1; in every case
// the folder afterwards holds the inputs, unchanged, and at most the result
// file besides.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "input/config_keys.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace kelvaron {
namespace {

// The keys as the messages list them, from the table of keys.
const std::string kKeyList = " (the keys are " + key_names() + ")";

using test::ProcessResult;
using test::TempDir;

// Every case ends well within this (sanitizer builds included); a run still
// going after kKillAfter is stopped, which fails its case.
constexpr std::chrono::seconds kTimeBound{20};
constexpr const char* kKillAfter = "60";

using test::config;
const std::string& kPoints = test::kSevenPoints;
const std::string& kSeries = test::kSevenPointSeries;

std::string error_stop(const std::string& line) { return "\n\n" + line + "\n"; }

// The reason line and stop of a relative name not found, with the folder the
// run took it from ({cwd}, the case's folder, put in by run_case).
std::string not_found(const std::string& name) {
  return "kelvaron: " + name + ": No such file or directory (names are relative to the folder the program runs in, {cwd})\n \n";
}

// n pairs (i, i mod 7) after a comment line.
std::string pairs(int n) {
  std::string s = "# generated\n";
  for (int i = 0; i < n; ++i) s += std::to_string(i) + " " + std::to_string(i % 7) + "\n";
  return s;
}

void make_sparse(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// What a folder holds: per entry its kind, size, modification time and,
// for files up to 16 MiB, the content.
struct Entry {
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  std::string content;
  bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> snapshot(const TempDir& dir) {
  std::map<std::string, Entry> m;
  for (const auto& e : std::filesystem::directory_iterator(dir.dir())) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    Entry entry;
    entry.type = e.symlink_status().type();
    entry.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (entry.type == std::filesystem::file_type::regular) {
      entry.size = static_cast<std::uintmax_t>(st.st_size);
      if (entry.size <= (16u << 20)) entry.content = test::read_file(e.path().string());
    }
    m[e.path().filename().string()] = entry;
  }
  return m;
}

struct FaultCase {
  const char* name;
  std::function<void(const TempDir&)> setup;  // writes the inputs
  int status;
  std::string out;  // standard output, exactly
  std::string err;  // standard error, exactly
  // Rows of the result file r.res (after its header); -1: no r.res at all.
  int rows = -1;
  bool limits = true;  // r.res with the limit columns
  std::vector<std::string> args = {"c.cfg"};
  // Further checks of the result file's text.
  std::function<void(const std::string&)> check_result = nullptr;
  // Resource limits of the run (setrlimit, soft and hard).
  std::vector<std::pair<int, rlim_t>> rlimits = {};
};

// The inputs c.cfg (with `body` inside the group) and s.txt (`series`).
std::function<void(const TempDir&)> files(std::string body, std::string series = kSeries) {
  return [body, series](const TempDir& dir) {
    dir.write("c.cfg", config(body));
    dir.write("s.txt", series);
  };
}

void run_case(const FaultCase& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  c.setup(dir);
  const std::map<std::string, Entry> before = snapshot(dir);

  std::vector<std::string> args = {"-k", "5", kKillAfter, KELVARON_EXE};
  args.insert(args.end(), c.args.begin(), c.args.end());
  test::ProcessOptions options;
  options.cwd = dir.dir();
  options.limits = c.rlimits;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = test::run_process("/usr/bin/timeout", args, options);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_LT(elapsed, kTimeBound);
  EXPECT_EQ(r.exit_status, c.status);
  EXPECT_EQ(r.out, c.out);
  std::string err = c.err;
  const std::string cwd = std::filesystem::canonical(dir.dir()).string();
  for (std::size_t at = err.find("{cwd}"); at != std::string::npos; at = err.find("{cwd}", at + cwd.size()))
    err.replace(at, 5, cwd);
  EXPECT_EQ(r.err, err);

  std::map<std::string, Entry> after = snapshot(dir);
  const bool wrote_result = !before.count("r.res") && after.count("r.res");
  EXPECT_EQ(wrote_result, c.rows >= 0);
  std::string result;
  if (wrote_result) {
    result = after["r.res"].content;
    after.erase("r.res");
  }
  // Nothing else appeared, nothing went, nothing changed.
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [name, entry] : before) {
    ASSERT_TRUE(after.count(name)) << name << " is gone";
    EXPECT_TRUE(after[name] == entry) << name << " has changed";
  }
  if (!wrote_result) return;

  const int header_lines = c.limits ? 23 : 20;
  const std::size_t row_length = c.limits ? 75 : 47;
  int line = 0;
  int rows = 0;
  for (std::size_t pos = 0; pos < result.size();) {
    const std::size_t end = result.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << "the last line is not complete";
    if (++line > header_lines) {
      ++rows;
      EXPECT_EQ(end - pos, row_length) << "row " << rows;
    }
    pos = end + 1;
  }
  EXPECT_GE(line, header_lines);
  EXPECT_EQ(rows, c.rows);
  if (c.check_result) c.check_result(result);
}

void contains(const std::string& text, const std::string& part) {
  EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\"";
}

const std::string kOk = "tseg = 2.5, fnin = 's.txt', fnout = 'r.res'";

TEST(Fault, ArgumentsAndNamesThatCannotBeOpened) {
  const std::string e1 = " Error - pass config file via the command line!";
  const std::string no_tseg =
      "kelvaron: no --tseg: the window length has no default (--tseg 50: windows of 50 time units)\n"
      "Usage: kelvaron [OPTIONS] SERIES...  (kelvaron --help lists the options)\n";
  const std::string cut(41, 'c');
  std::string dots;  // "./" 28 times: 56 characters naming the folder itself
  for (int i = 0; i < 28; ++i) dots += "./";
  const FaultCase cases[] = {
      {"no argument", files(kOk), 1, error_stop(e1), " \n", -1, true, {}},
      // More than one argument is the form of options and series, refused
      // here without --tseg (command_line_test.cpp has that form's cases).
      {"two arguments", files(kOk), 2, "", no_tseg, -1, true, {"c.cfg", "extra"}},
      {"the same argument twice", files(kOk), 2, "", no_tseg, -1, true, {"c.cfg", "c.cfg"}},
      {"an empty argument", files(kOk), 1, error_stop(e1), " \n", -1, true, {""}},
      {"configuration missing", files(kOk), 1, error_stop(" Error - Can't open config file!"),
       not_found("missing.cfg"), -1, true, {"missing.cfg"}},
      // The path is used whole: its first 40 characters, which name a file
      // too, are not read instead (nor written: no wrong.res appears).
      {"configuration path of 41 characters",
       [cut](const TempDir& dir) {
         dir.write(cut, config(kOk));
         dir.write(cut.substr(0, 40), config("tseg = 2.5, fnin = 's.txt', fnout = 'wrong.res'"));
         dir.write("s.txt", kSeries);
       },
       0, "", "", 4, true, {cut}},
      {"configuration path with blanks",
       [](const TempDir& dir) {
         dir.write(" my run .cfg", config(kOk));
         dir.write("s.txt", kSeries);
       },
       0, "", "", 4, true, {" my run .cfg"}},
      {"series missing, its name with trailing blanks", files("tseg = 2.5, fnin = 'missing.txt   ', fnout = 'r.res'"),
       1, error_stop(" Error - Can't open missing.txt"), not_found("missing.txt")},
      // A missing or blank name was once opened or created as the empty
      // name; the configuration is to blame, at its group end.
      {"no fnin", files(""), 1, "",
       "c.cfg:3: no fnin in group &cfg: it names the series file to read (fnin = 'core.txt')\n"},
      {"blank fnin", files("tseg = 2.5, fnin = '  ', fnout = 'r.res'"), 1, "",
       "c.cfg:3: no fnin in group &cfg: it names the series file to read (fnin = 'core.txt')\n"},
      {"series with a header alone", files(kOk, "# only a header\n"), 1,
       error_stop(" Error - No data in s.txt: the file ends inside its comment header"), " \n"},
      // CR-only line ends make the whole file one comment line.
      {"series with CR line ends after a # line", files(kOk, "# age d13C\r1 2\r3 4\r5 6\r"), 1,
       error_stop(" Error - No data in s.txt: the file ends inside its comment header, as its line ends are CR "
                  "only (save it with LF or CR LF line ends)"),
       " \n"},
      {"result in a folder that does not exist", files("tseg = 2.5, fnin = 's.txt', fnout = 'nodir/out.txt'"), 1,
       error_stop(" Error - Can't create nodir/out.txt"), not_found("nodir/out.txt")},
      {"no fnout", files("tseg = 2.5, fnin = 's.txt'"), 1, "",
       "c.cfg:3: no fnout in group &cfg: it names the result file to write (fnout = 'core.res')\n"},
      // Names are used whole: 61 characters, of which the first 60 would name
      // another file.
      {"result name of 61 characters", files("tseg = 2.5, fnin = 's.txt', fnout = '" + dots + "r.res'"), 0, "", "",
       4},
      {"name not quoted", files("tseg = 2.5,\n fnin = s.txt\n fnout = 'r.res'"), 1, "",
       "c.cfg:3: the value of fnin must be enclosed in apostrophes or quotation marks: s.txt\n"},
      // The run stops at the configuration's error, before the series file
      // (which does not exist, so reading it would give another message).
      {"configuration error, series missing",
       [](const TempDir& dir) {
         dir.write("c.cfg", "&cfg\ntseg = 5.0\nfnin = 'missing.txt'\nfnout = 'out.res'\nalpha = 0.05\nfnin = '" +
                                std::string(65, 'x') + "\n/\n");
       },
       1, "", "c.cfg:6: the value of fnin has no closing '\n"},
  };
  for (const FaultCase& c : cases) run_case(c);
}

TEST(Fault, FolderWhereAFileIsExpected) {
  const auto with_folder = [](const std::string& body) {
    return [body](const TempDir& dir) {
      dir.write("c.cfg", config(body));
      dir.write("s.txt", kSeries);
      ASSERT_EQ(mkdir(dir.path("d").c_str(), 0755), 0);
    };
  };
  const FaultCase cases[] = {
      {"configuration", with_folder(kOk), 1, error_stop(" Error - Can't open config file!"),
       "kelvaron: d: Is a directory\n \n", -1, true, {"d"}},
      {"series", with_folder("tseg = 2.5, fnin = 'd', fnout = 'r.res'"), 1, error_stop(" Error - Can't open d"),
       "kelvaron: d: Is a directory\n \n"},
      {"result", with_folder("tseg = 2.5, fnin = 's.txt', fnout = 'd'"), 1, error_stop(" Error - Can't create d"),
       "kelvaron: d: Is a directory\n \n"},
      {"result, with a slash", with_folder("tseg = 2.5, fnin = 's.txt', fnout = 'd/'"), 1,
       error_stop(" Error - Can't create d/"), "kelvaron: d/: Is a directory\n \n"},
  };
  for (const FaultCase& c : cases) run_case(c);
}

TEST(Fault, ResultOnAFullDevice) {
  // A short result fails when the file is flushed, a long one (beyond the
  // 64 KiB buffer) while the rows are written.
  const std::string message = " Error - Can't write /dev/full: No space left on device\n";
  const FaultCase cases[] = {
      {"short", files("tseg = 2.5, fnin = 's.txt', fnout = '/dev/full'"), 1, "", message},
      {"long", files("tseg = 2.5, fnin = 's.txt', fnout = '/dev/full'", pairs(5000)), 1, "", message},
  };
  for (const FaultCase& c : cases) run_case(c);
}

TEST(Fault, SeriesSizeLimit) {
  const FaultCase cases[] = {
      // Times 0 .. 24999 with tseg 0: a one-point window at every point
      // but the last two.
      {"25000 pairs", files("tseg = 0, fnin = 's.txt', fnout = 'r.res'", pairs(25000)), 0, "",
       "kelvaron: warning: tseg = 0 is not positive: a window holds only the points at its own first time, so most "
       "windows hold one point and its variance is NaN; tseg is the window length\n",
       24998},
      // The slowest scan known: every window reaches over all the points
      // that follow it, and the NaN values send every sum the long way.
      {"25000 pairs in windows of up to 24997 points, NaN values",
       files("tseg = 0.5, fnin = 's.txt', fnout = 'r.res', varconf = F",
             [] {
               std::string s;
               for (int i = 0; i < 24997; ++i) s += i % 3 == 0 ? "0 nan\n" : "0 1\n";
               return s + "100 1\n100 1\n100 2\n";
             }()),
       0, "", "", 24997, false},
      // Once refused as more than the store's 25000 pairs; windows of three
      // points up to the one whose probe reaches the last point.
      {"25001 pairs", files(kOk, pairs(25001)), 0, "", "", 24997},
      {"25001 pairs without a final line end", files(kOk, pairs(25001).substr(0, pairs(25001).size() - 1)), 0, "",
       "", 24997},
  };
  for (const FaultCase& c : cases) run_case(c);
}

TEST(Fault, LinesOfOneMebibyte) {
  const std::string mib(1 << 20, 'x');
  const std::string digits = "0." + std::string(1 << 20, '3');
  const FaultCase cases[] = {
      {"remark after a pair", files(kOk, "1 2 " + mib + "\n2 4\n3 8\n3.5 6\n10 1\n11 1\n"), 0, "", "", 4},
      {"comment line in the header", files(kOk, "#" + mib + "\n" + kSeries), 0, "", "", 4},
      {"numbers of a million digits", files(kOk, "-10." + std::string(1 << 20, '0') + " " + digits + "\n" + kPoints),
       0, "", "", 5, true, {"c.cfg"},
       [](const std::string& res) { contains(res, "\n-.100000E+02  0.333333E+00  -NaN              1  "); }},
      {"a line of blanks between pairs", files(kOk, "1 2\n" + std::string(1 << 20, ' ') + "\n2 4\n3 8\n3.5 6\n10 1\n11 1\n"),
       0, "", "", 4},
      {"configuration comment line", files("! " + mib + "\n" + kOk), 0, "", "", 4},
      // Read whole; the system refuses to open a name this long.
      {"configuration name", files("tseg = 2.5, fnin = '" + mib + "', fnout = 'r.res'"), 1,
       error_stop(" Error - Can't open " + mib), "kelvaron: " + mib + ": File name too long\n \n"},
      // A third of a time unit is shorter than every step of the series.
      {"configuration number", files("tseg = " + digits + ", fnin = 's.txt', fnout = 'r.res'"), 0, "",
       "kelvaron: warning: tseg = 0.3333333 is shorter than every step of the times (the smallest is 0.5, from 3 to "
       "3.5): every window holds one point and its variance is NaN; tseg is the window length, in the units of the "
       "series' times\n",
       5},
  };
  for (const FaultCase& c : cases) run_case(c);
}

TEST(Fault, NulBytesAndInvalidUtf8) {
  using namespace std::string_literals;
  const FaultCase cases[] = {
      {"NUL in a configuration comment", files("! a\0b\n"s + kOk), 0, "", "", 4},
      {"invalid UTF-8 in a configuration comment", files("! \xff\xfe\xc3(\n" + kOk), 0, "", "", 4},
      {"NUL in a name", files("tseg = 2.5, fnin = 's\0.txt', fnout = 'r.res'"s), 1, "",
       "c.cfg:2: the value of fnin holds a NUL character\n"},
      {"NUL in place of a key", files("\0tseg = 2.5"s), 1, "", "c.cfg:2: a value without a key: ?tseg\n"},
      {"invalid UTF-8 in a key", files("ts\xffg = 2.5"), 1, "", "c.cfg:2: ts is not a key" + kKeyList + "\n"},
      {"invalid UTF-8 in a number", files("tseg = 2\xff"), 1, "", "c.cfg:2: the value of tseg is not a number: 2?\n"},
      {"invalid UTF-8 in a name that exists",
       [](const TempDir& dir) {
         dir.write("c.cfg", config("tseg = 2.5, fnin = 's\xff.txt', fnout = 'r.res'"));
         dir.write("s\xff.txt", kSeries);
       },
       0, "", "", 4, true, {"c.cfg"},
       [](const std::string& res) { contains(res, "# File = s\xff.txt\n"); }},
      {"NUL after a pair", files(kOk, "1 2 \0\0\n2 4\n3 8\n3.5 6\n10 1\n11 1\n"s), 0, "", "", 4},
      // Not a blank: part of a token that is no number.  Seven points and
      // the data end (four windows); nine would give seven windows.
      {"NUL in a number ends the data", files(kOk, kSeries + "20 1\0\n21 1\n"s), 0, "",
       "s.txt:9: warning: the data end here at \"1?\", which is not a number: 7 pairs read, 1 line with text after "
       "this one not read\n",
       4},
      {"NUL line ends the data", files(kOk, kSeries + "\0\n20 1\n21 1\n"s), 0, "",
       "s.txt:9: warning: the data end here at \"?\", which is not a number: 7 pairs read, 2 lines with text after "
       "this one not read\n",
       4},
      {"invalid UTF-8 in the series header", files(kOk, "# \xc3\x28 \xff\n" + kSeries), 0, "", "", 4},
      {"invalid UTF-8 ends the data", files(kOk, kSeries + "\xff\xfe 1\n20 1\n21 1\n"), 0, "",
       "s.txt:9: warning: the data end here at \"??\", which is not a number: 7 pairs read, 2 lines with text after "
       "this one not read\n",
       4},
  };
  for (const FaultCase& c : cases) run_case(c);
}

TEST(Fault, LargeConfiguration) {
  std::string lines;
  for (int i = 0; i < 120000; ++i) lines += "free text before the group, line " + std::to_string(i) + "\n";
  ASSERT_GT(lines.size(), 4u << 20);
  const FaultCase cases[] = {
      {"several MiB before the group", [lines](const TempDir& dir) {
         dir.write("c.cfg", lines + config(kOk));
         dir.write("s.txt", kSeries);
       },
       0, "", "", 4},
      {"several MiB and no group", [lines](const TempDir& dir) {
         dir.write("c.cfg", lines);
         dir.write("s.txt", kSeries);
       },
       1, "", "c.cfg:120000: no group &cfg in the file (it must hold a line starting with &cfg)\n"},
      {"several MiB of commas inside the group", files(kOk + std::string(4 << 20, ',')), 0, "", "", 4},
  };
  for (const FaultCase& c : cases) run_case(c);
}

TEST(Fault, FilesThatAreNotTextFiles) {
  // A file that never ends, one too large to hold, and FIFOs, which would
  // block an open or a read until another process comes.
  const FaultCase cases[] = {
      {"series /dev/zero", files("tseg = 2.5, fnin = '/dev/zero', fnout = 'r.res'"), 1,
       error_stop(" Error - Can't open /dev/zero"), "kelvaron: /dev/zero: not a regular file\n \n"},
      {"configuration /dev/zero", files(kOk), 1, error_stop(" Error - Can't open config file!"),
       "kelvaron: /dev/zero: not a regular file\n \n", -1, true, {"/dev/zero"}},
      // Within the size limit (once 64 MiB) now: read in pieces, its NUL
      // bytes are one token that is no number.
      {"series of 1 GiB",
       [](const TempDir& dir) {
         dir.write("c.cfg", config(kOk));
         make_sparse(dir.path("s.txt"), off_t{1} << 30);
       },
       0, "",
       "s.txt:1: warning: the data end here at \"????????????????????????????????????????...\", which is not a "
       "number: 0 pairs read, 0 lines with text after this one not read\n"
       "kelvaron: warning: s.txt holds 0 pairs: a window starts at a point and needs two more after it, so no "
       "window can be formed\n",
       0},
      {"series of 16 GiB and a byte",
       [](const TempDir& dir) {
         dir.write("c.cfg", config(kOk));
         make_sparse(dir.path("s.txt"), (off_t{16} << 30) + 1);
       },
       1, error_stop(" Error - s.txt is larger than 16 GiB, too large for a series file"), " \n"},
      {"configuration of 1 GiB",
       [](const TempDir& dir) {
         make_sparse(dir.path("c.cfg"), off_t{1} << 30);
         dir.write("s.txt", kSeries);
       },
       1, error_stop(" Error - c.cfg is larger than 64 MiB, too large for a config file"), " \n"},
      {"series FIFO",
       [](const TempDir& dir) {
         dir.write("c.cfg", config("tseg = 2.5, fnin = 'f', fnout = 'r.res'"));
         ASSERT_EQ(mkfifo(dir.path("f").c_str(), 0644), 0);
       },
       1, error_stop(" Error - Can't open f"), "kelvaron: f: not a regular file\n \n"},
      {"configuration FIFO",
       [](const TempDir& dir) {
         ASSERT_EQ(mkfifo(dir.path("f").c_str(), 0644), 0);
         dir.write("s.txt", kSeries);
       },
       1, error_stop(" Error - Can't open config file!"), "kelvaron: f: not a regular file\n \n", -1, true, {"f"}},
      {"result FIFO without a reader",
       [](const TempDir& dir) {
         dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'f'"));
         dir.write("s.txt", kSeries);
         ASSERT_EQ(mkfifo(dir.path("f").c_str(), 0644), 0);
       },
       1, error_stop(" Error - Can't create f"), "kelvaron: f: No such device or address\n \n"},
  };
  for (const FaultCase& c : cases) run_case(c);
}

// A reader that takes a few bytes of the result and goes away: the writes
// after that fail, and the run says so instead of dying by SIGPIPE.
TEST(Fault, ResultPipeClosedByItsReader) {
  TempDir dir;
  dir.write("s.txt", pairs(4000));  // some 300 KB of rows, far more than a pipe holds
  dir.write("c.cfg", config("tseg = 5, fnin = 's.txt', fnout = 'f'"));
  ASSERT_EQ(mkfifo(dir.path("f").c_str(), 0644), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    const int fd = open(dir.path("f").c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) _exit(2);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (write(ready[1], "r", 1) != 1) _exit(2);
    // Until the program opens its end, a read finds no writer and returns 0.
    char buf[100];
    ssize_t got = 0;
    for (int tries = 0; tries < 10000 && got == 0; ++tries) {
      got = read(fd, buf, sizeof buf);
      if (got == 0) usleep(1000);
    }
    close(fd);
    _exit(got > 0 ? 0 : 3);
  }
  ASSERT_GT(reader, 0);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, " Error - Can't write f: Broken pipe\n");
}

TEST(Fault, AlphaOutsideTheOpenUnitInterval) {
  struct Alpha {
    const char* text;
    const char* shown;
  };
  for (const Alpha a : {Alpha{"NaN", "NaN"}, {"-nan", "-NaN"}, {"0", "0.00000000E+00"}, {"1", "1.00000000"},
                        {"-1", "-1.00000000"}, {"1e-50", "0.00000000E+00"}, {"inf", "Inf"}}) {
    run_case({a.text, files(kOk + ",\n alpha = " + a.text), 1, "",
              std::string("c.cfg:3: alpha must lie strictly between 0 and 1 when varconf is true, not ") + a.shown +
                  "\n"});
    // Without the limits alpha is not used.
    run_case({a.text, files(kOk + ",\n alpha = " + a.text + ", varconf = F"), 0, "", "", 4, false});
  }
}

TEST(Fault, WindowLengthNotFinite) {
  const FaultCase cases[] = {
      // Every probe keeps the point: the first window reaches the last
      // point and the scan ends with no window.
      {"NaN", files("tseg = NaN, fnin = 's.txt', fnout = 'r.res'"), 0, "",
       "kelvaron: warning: tseg is NaN: no point lies beyond a window, so no window is formed\n", 0, true, {"c.cfg"},
       [](const std::string& res) { contains(res, "# TSeg =  NaN\n"); }},
      {"Inf", files("tseg = Inf, fnin = 's.txt', fnout = 'r.res'"), 0, "",
       "kelvaron: warning: tseg = Inf reaches past the last point from the first window (the times of s.txt run "
       "from 1 to 12), so no window is formed; tseg is in the units of the series' times\n",
       0},
      // Every window holds its first point alone.
      {"-Inf", files("tseg = -Inf, fnin = 's.txt', fnout = 'r.res'"), 0, "",
       "kelvaron: warning: tseg = -Inf is not positive: a window holds only the points at its own first time, so "
       "every window holds one point and its variance is NaN; tseg is the window length\n",
       5, true, {"c.cfg"},
       [](const std::string& res) {
         contains(res, "# TSeg =  -Inf\n");
         contains(res, "0.100000E+01  0.200000E+01  -NaN              1  -.999990E+05  -.999990E+05\n");
       }},
  };
  for (const FaultCase& c : cases) run_case(c);
}

const std::string kFall =
    "a window takes the points after its first up to one more than tseg later, so with falling times it reaches "
    "to the end; list the points in rising time (ages from young to old)";

TEST(Fault, ValuesAndTimesNotFinite) {
  const FaultCase cases[] = {
      {"NaN and Inf values", files(kOk, "1 NaN\n2 4\n3 inf\n3.5 -Infinity\n10 1\n11 -nan\n12 1\n"), 0, "", "", 4,
       true, {"c.cfg"},
       [](const std::string& res) {
         // A NaN among the values makes mean, variance and limits NaN.
         contains(res, "0.237500E+01  NaN           NaN               4  NaN           NaN         \n");
         contains(res, "0.325000E+01  -NaN          -NaN              2  -.999990E+05  -.999990E+05\n");
       }},
      // A NaN time stays in the window, and a window that starts at one
      // keeps every point up to the last: the scan ends there.
      {"NaN time", files(kOk, "1 2\nNaN 4\n3 8\n4 6\n10 1\n11 1\n12 1\n"), 0, "",
       "s.txt:2: warning: the time of point 2 is NaN: its window takes every later point, so the scan ends there "
       "with 1 window and the 5 points after it start none\n",
       1, true, {"c.cfg"},
       [](const std::string& res) { contains(res, "\nNaN           0.466667E+01  0.933333E+01      3  "); }},
      // -Inf lies before every time, and every time lies beyond -Inf + tseg.
      {"-Inf time", files(kOk, "1 2\n-inf 6\n3 1\n4 1\n5 1\n"), 0, "",
       "s.txt:2: warning: the times fall here (-Inf after 1): " + kFall + "\n", 2, true, {"c.cfg"},
       [](const std::string& res) {
         contains(res, "\n-Inf          0.300000E+01  0.700000E+01      3  ");
         contains(res, "\n-Inf          0.600000E+01  -NaN              1  -.999990E+05  -.999990E+05\n");
       }},
      {"times falling", files(kOk, "5 1\n4 2\n3 3\n2 4\n1 5\n"), 0, "",
       "s.txt:2: warning: the times fall here (4 after 5): " + kFall + " (3 more falls)\n", 0},
      {"times falling, then a gap", files(kOk, "5 1\n4 2\n3 3\n20 4\n21 5\n22 6\n"), 0, "",
       "s.txt:2: warning: the times fall here (4 after 5): " + kFall + " (1 more fall)\n", 3},
      {"huge values", files(kOk, "1 3e38\n2 -3e38\n3 3e38\n10 1\n11 1\n12 1\n"), 0, "", "", 3, true, {"c.cfg"},
       [](const std::string& res) {
         // The variance overflows single precision: Inf, and Inf limits.
         contains(res, "0.200000E+01  0.100000E+39  Inf               3  Inf           Inf         \n");
       }},
  };
  for (const FaultCase& c : cases) run_case(c);
}

TEST(Fault, WindowsPastTheIterationLimitRunToTheEnd) {
  // Windows 1 to 3 hold one point each, window 4 holds m points; the
  // points after it are spaced so that windows 4 to 7 hold m points and
  // window 8 would reach the last point.  With alpha = 0.05 the search
  // finds the quantiles of nu = 1414; from nu = 1415 on the series of the
  // incomplete gamma function runs out of passes at a probe, which once
  // stopped the run after the rows before that window.  Those windows now
  // take the accurate quantile (stats/variance_limits_test.cpp checks
  // its limits), and the rows before them keep their bytes.
  const auto series = [](int m) {
    std::string s = "0 1\n5000 2\n10000 4\n";
    for (int i = 0; i < m + 5; ++i) s += std::to_string(15000 + i) + " " + std::to_string(i % 5) + "\n";
    return s;
  };
  // Windows 1 to 3 hold 4, 3 and 2 points, window 4 holds 750 (nu = 749),
  // where the series of the incomplete gamma function cannot converge.
  std::string s750 = "0 1\n0.5 2\n0.7 4\n";
  for (int i = 0; i < 760; ++i) s750 += std::to_string(100 + i) + ".0 " + std::to_string(i % 7) + ".0\n";
  const FaultCase cases[] = {
      {"750 points", files("tseg = 749.5, fnin = 's.txt', fnout = 'r.res'", s750), 0, "", "", 12},
      {"1415 points", files("tseg = 1414.5, fnin = 's.txt', fnout = 'r.res'", series(1415)), 0, "", "", 7},
      {"1416 points", files("tseg = 1415.5, fnin = 's.txt', fnout = 'r.res'", series(1416)), 0, "", "", 7},
      {"1416 points without limits", files("tseg = 1415.5, fnin = 's.txt', fnout = 'r.res', varconf = F", series(1416)),
       0, "", "", 7, false},
  };
  for (const FaultCase& c : cases) run_case(c);
}

// AddressSanitizer's frames and shadow memory do not fit the limits that
// the program itself keeps to.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(Fault, ResourceLimits) {
  const std::string limits_message = " Error - Can't write r.res: File too large\n";
  const FaultCase cases[] = {
      // SIGXFSZ is ignored: the write fails, the temporary file goes.
      {"file size of 1000 bytes", files(kOk, pairs(5000)), 1, "", limits_message, -1, true, {"c.cfg"}, nullptr,
       {{RLIMIT_FSIZE, 1000}}},
      {"file size of 100 KiB", files(kOk, pairs(5000)), 1, "", limits_message, -1, true, {"c.cfg"}, nullptr,
       {{RLIMIT_FSIZE, 100 << 10}}},
      // No large buffer lives on the stack.
      {"stack of 32 KiB", files("tseg = 0, fnin = 's.txt', fnout = 'r.res'", pairs(25000)), 0, "",
       "kelvaron: warning: tseg = 0 is not positive: a window holds only the points at its own first time, so most "
       "windows hold one point and its variance is NaN; tseg is the window length\n",
       24998, true,
       {"c.cfg"}, nullptr, {{RLIMIT_STACK, 32 << 10}}},
      {"stack of 32 KiB, windows of 1416 points (the accurate quantile)",
       files("tseg = 1415.5, fnin = 's.txt', fnout = 'r.res'",
             [] {
               std::string s = "0 1\n5000 2\n10000 4\n";
               for (int i = 0; i < 1421; ++i) s += std::to_string(15000 + i) + " " + std::to_string(i % 5) + "\n";
               return s;
             }()),
       0, "", "", 7, true, {"c.cfg"}, nullptr, {{RLIMIT_STACK, 32 << 10}}},
  };
  for (const FaultCase& c : cases)
    if (!kSanitized || c.rlimits.front().first != RLIMIT_STACK) run_case(c);
}

// Names reach the terminal with their control characters masked; the
// system's reason follows an open or a create that failed.
TEST(Fault, NamesInMessages) {
  const std::string esc = "\x1b]0;x\x07\x1b[2J";
  const std::string masked = "?]0;x??[2J";
  const FaultCase cases[] = {
      {"series name with escape sequences", files("tseg = 2.5, fnin = 's" + esc + "', fnout = 'r.res'"), 1,
       error_stop(" Error - Can't open s" + masked), not_found("s" + masked)},
      {"result name with escape sequences", files("tseg = 2.5, fnin = 's.txt', fnout = 'd" + esc + "/r.res'"), 1,
       error_stop(" Error - Can't create d" + masked + "/r.res"),
       not_found("d" + masked + "/r.res")},
      {"configuration name with escape sequences", files(kOk), 1, error_stop(" Error - Can't open config file!"),
       not_found("c" + masked), -1, true, {"c" + esc}},
      {"C1 control and invalid UTF-8", files("tseg = 2.5, fnin = 's\xc2\x9b\xff', fnout = 'r.res'"), 1,
       error_stop(" Error - Can't open s???"), not_found("s???")},
      {"UTF-8 letters pass", files("tseg = 2.5, fnin = 'donn\xc3\xa9" "es', fnout = 'r.res'"), 1,
       error_stop(" Error - Can't open donn\xc3\xa9" "es"), not_found("donn\xc3\xa9" "es")},
      {"result naming the series",
       [esc](const TempDir& dir) {
         dir.write("c.cfg", config("tseg = 2.5, fnin = 's" + esc + "', fnout = 's" + esc + "'"));
         dir.write("s" + esc, kSeries);
       },
       1,
       error_stop(" Error - The result file s" + masked + " is the series file s" + masked + "; it is not overwritten"),
       " \n", -1, true, {"c.cfg"}, nullptr},
      {"configuration error", files("tseg = 2.5, fnin = 's.txt', fnout = 'r.res', k\x1b = 1"), 1, "",
       "c.cfg:2: k is not a key" + kKeyList + "\n"},
  };
  for (const FaultCase& c : cases) run_case(c);
}

}  // namespace
}  // namespace kelvaron
