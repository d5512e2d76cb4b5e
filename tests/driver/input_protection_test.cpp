// A result file that names one of the run's own inputs, however it is
// spelled, is refused before anything is created or overwritten: the
// message, exit status 1, and both inputs exactly as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace kelvaron {
namespace {

using test::ProcessResult;
using test::TempDir;

const std::string& kSeries = test::kSevenPointSeries;

std::string mtime_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

struct Spelling {
  const char* what;
  std::string fnout;  // {dir} stands for the folder's absolute path
};

std::string with_dir(std::string s, const std::string& dir) {
  const std::size_t at = s.find("{dir}");
  if (at != std::string::npos) s.replace(at, 5, dir);
  return s;
}

// The folder: s.txt, c.cfg, a subfolder sub, a symbolic link to each input,
// a hard link to each input, and a symbolic link to the folder itself.
void make_folder(const TempDir& dir) {
  dir.write("s.txt", kSeries);
  ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("s.txt", dir.path("s.link").c_str()), 0);
  ASSERT_EQ(symlink("c.cfg", dir.path("c.link").c_str()), 0);
  ASSERT_EQ(symlink(".", dir.path("here").c_str()), 0);
}

void expect_refused(const std::string& fnout, const std::string& config_arg, const std::string& message) {
  SCOPED_TRACE("fnout = " + fnout + ", config " + config_arg);
  TempDir dir;
  make_folder(dir);
  const std::string out = with_dir(fnout, dir.dir());
  const std::string cfg = test::config(" tseg = 2.5, fnin = 's.txt', fnout = '" + out + "'");
  dir.write("c.cfg", cfg);
  ASSERT_EQ(link(dir.path("s.txt").c_str(), dir.path("s.hard").c_str()), 0);
  ASSERT_EQ(link(dir.path("c.cfg").c_str(), dir.path("c.hard").c_str()), 0);
  const std::string listing = dir.listing();
  const std::string series_time = mtime_of(dir.path("s.txt"));
  const std::string config_time = mtime_of(dir.path("c.cfg"));

  const ProcessResult r = test::run_kelvaron({config_arg}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "\n\n" + with_dir(message, dir.dir()) + "\n");
  EXPECT_EQ(r.err, " \n");
  EXPECT_EQ(dir.read("s.txt"), kSeries);
  EXPECT_EQ(dir.read("c.cfg"), cfg);
  EXPECT_EQ(mtime_of(dir.path("s.txt")), series_time);
  EXPECT_EQ(mtime_of(dir.path("c.cfg")), config_time);
  EXPECT_EQ(dir.listing(), listing);
}

TEST(InputProtection, ResultNamingTheSeriesFile) {
  const std::vector<Spelling> spellings = {
      {"the same name", "s.txt"},
      {"through ./", "./s.txt"},
      {"through a .. detour", "sub/../s.txt"},
      {"through a link to the folder", "here/here/s.txt"},
      {"an absolute path", "{dir}/s.txt"},
      {"an absolute path with a detour", "{dir}/sub/../s.txt"},
      {"a symbolic link", "s.link"},
      {"a hard link", "s.hard"},
  };
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.what);
    expect_refused(s.fnout, "c.cfg",
                   " Error - The result file " + s.fnout + " is the series file s.txt; it is not overwritten");
  }
}

TEST(InputProtection, ResultNamingTheConfigFile) {
  const std::vector<Spelling> spellings = {
      {"the same name", "c.cfg"},
      {"through ./", "./c.cfg"},
      {"through a .. detour", "sub/../c.cfg"},
      {"through a link to the folder", "here/c.cfg"},
      {"an absolute path", "{dir}/c.cfg"},
      {"a symbolic link", "c.link"},
      {"a hard link", "c.hard"},
  };
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.what);
    const std::string message = " Error - The result file " + s.fnout + " is the config file; it is not overwritten";
    expect_refused(s.fnout, "c.cfg", message);
    // The configuration named on the command line by another path.
    expect_refused(s.fnout, "./sub/../c.cfg", message);
    expect_refused(s.fnout, "c.link", message);
  }
}

TEST(InputProtection, ANameLikeAnInputButAnotherFileIsWritten) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0755), 0);
  dir.write("c.cfg", test::config(" tseg = 2.5, fnin = 's.txt', fnout = 'sub/s.txt'"));
  const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(dir.read("s.txt"), kSeries);
  EXPECT_EQ(dir.read("sub/s.txt").rfind("# KELVARON 1.2.1\n", 0), 0u);
}

}  // namespace
}  // namespace kelvaron
