// The result file replaces the old one whole or not at all, as processes on
// real files see it: signals at random moments, two runs on one name,
// links, closed descriptors, resource limits and a full disk.  The long
// loops run in a few threads, each in a folder of its own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/process_start.h"
#include "driver/stop.h"
#include "base/assertions.h"
#include "output/replace_file.h"
#include "support/process.h"
#include "support/random.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

using test::ProcessOptions;
using test::ProcessResult;
using test::TempDir;

constexpr int kThreads = 4;

std::string config(const std::string& body) { return "&cfg\n" + body + "\n/\n"; }

// n pairs, a step of 0.5 to 1.5, values in [-500, 500): with tseg = 500
// the windows hold about 500 points, far from the quantiles' limits.
std::string series(int n) {
  std::string s = "# generated\n";
  long hundredths = 0;
  for (int i = 0; i < n; ++i) {
    hundredths += 50 + (i * 37) % 101;
    const long cents = hundredths % 100;
    s += std::to_string(hundredths / 100) + (cents < 10 ? ".0" : ".") + std::to_string(cents) + " " +
         std::to_string((i * 7919) % 1000 - 500) + ".25\n";
  }
  return s;
}

const std::string kSeven = "# t x\n1 2\n2 4\n3 8\n3.5 6\n10 1\n11 1\n12 1\n";
const std::string kOld = "# the result of an earlier run\n0.1 0.2\n";

// The result a run of `cfg` on `series_text` writes into a folder of its
// own, where nothing else happens.
std::string reference(const std::string& cfg, const std::string& series_text) {
  TempDir dir;
  dir.write("s.txt", series_text);
  dir.write("c.cfg", cfg);
  const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  return dir.read("r.res");
}

// The entries of the folder other than `keep`, e.g. a temporary file left.
std::vector<std::string> others(const TempDir& dir, const std::vector<std::string>& keep) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.dir())) {
    const std::string name = e.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
  }
  return names;
}

bool is_temporary_name(const std::string& name) { return name.rfind(".r.res.kelvaron-", 0) == 0 && name.size() == 22; }

void run_in_threads(int count, const std::function<void(int thread, int first, int last)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(body, t, count * t / kThreads, count * (t + 1) / kThreads);
  for (auto& t : threads) t.join();
}

TEST(Replacement, SignalsAtRandomMomentsLeaveTheOldResultOrTheWholeNewOne) {
  const std::string text = series(25000);
  const std::string cfg = config("tseg = 500, fnin = 's.txt', fnout = 'r.res'");
  const std::string fresh = reference(cfg, text);
  ASSERT_GT(fresh.size(), 1u << 20);
  // The run's length on this machine, to spread the signals over it.
  TempDir probe;
  probe.write("s.txt", text);
  probe.write("c.cfg", cfg);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(test::run_kelvaron({"c.cfg"}, probe.dir()).exit_status, 0);
  const auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  constexpr int kRuns = 300;
  const int kSignals[] = {SIGTERM, SIGINT, SIGKILL, SIGHUP};
  std::atomic<int> cut_short{0};
  std::mutex report;
  run_in_threads(kRuns, [&](int thread, int first, int last) {
    test::Random random(static_cast<std::uint64_t>(1234 + thread));
    const auto moments = static_cast<std::uint64_t>(run_us.count()) + 1;  // 0 .. the run's length
    TempDir dir;
    dir.write("s.txt", text);
    dir.write("c.cfg", cfg);
    ProcessOptions options;
    options.cwd = dir.dir();
    for (int i = first; i < last; ++i) {
      const int sig = kSignals[i % 4];
      dir.write("r.res", kOld);
      test::Child child = test::start_process(KELVARON_EXE, {"c.cfg"}, options);
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(random.below(moments))));
      kill(child.pid(), sig);
      const ProcessResult r = child.wait();
      const std::string res = dir.read("r.res");
      std::vector<std::string> left = others(dir, {"s.txt", "c.cfg", "r.res"});
      const std::lock_guard<std::mutex> lock(report);
      SCOPED_TRACE("run " + std::to_string(i) + ", signal " + std::to_string(sig));
      EXPECT_TRUE(res == kOld || res == fresh) << "a result of " << res.size() << " bytes";
      if (r.signal != 0) {
        EXPECT_EQ(r.signal, sig);
        ++cut_short;
      } else {
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(res, fresh);
      }
      // Only a KILL, which nothing can catch, may leave the temporary file.
      if (sig == SIGKILL && left.size() == 1 && is_temporary_name(left[0])) {
        std::filesystem::remove(dir.path(left[0]));
        left.clear();
      }
      EXPECT_TRUE(left.empty()) << left.front();
    }
  });
  // Many signals came while the run was going (how many depends on the
  // machine's load).
  EXPECT_GT(cut_short.load(), kRuns / 4);
}

// Starts the run of c.cfg in `dir` and stops it (SIGSTOP) once its
// temporary file appears, so that what follows meets the run while the
// file exists.  The temporary file's name, "" when the run got past it
// before it stopped (it is then let go on; the writing of 200000 rows
// lasts some tens of milliseconds, so a few attempts find it).
std::string start_held_at_its_temporary(const TempDir& dir, const ProcessOptions& options,
                                        std::optional<test::Child>& child) {
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  EXPECT_GE(watch, 0);
  EXPECT_GE(inotify_add_watch(watch, dir.dir().c_str(), IN_CREATE), 0);
  child.emplace(test::start_process(KELVARON_EXE, {"c.cfg"}, options));
  std::string name;
  alignas(inotify_event) char buf[4096];
  pollfd p{watch, POLLIN, 0};
  while (name.empty() && poll(&p, 1, 10000) == 1) {
    const ssize_t n = read(watch, buf, sizeof buf);
    for (ssize_t off = 0; off < n && name.empty();) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
      if (e->len > 0 && is_temporary_name(e->name)) name = e->name;
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(watch);
  if (name.empty()) return name;
  kill(child->pid(), SIGSTOP);
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(child->pid()), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
      info.si_code != CLD_STOPPED || !dir.exists(name)) {
    kill(child->pid(), SIGCONT);
    return "";
  }
  return name;
}

// Every signal whose default action ends the process removes the temporary
// file before the process ends by it (SIGXCPU under `ulimit -t` once left
// 720 MB behind); the old result stays as it was.
TEST(Replacement, EverySignalThatEndsTheRunRemovesItsTemporaryFile) {
  const std::string text = series(200000);
  TempDir dir;
  dir.write("s.txt", text);
  dir.write("c.cfg", config("tseg = 500, fnin = 's.txt', fnout = 'r.res'"));
  ProcessOptions options;
  options.cwd = dir.dir();
  options.limits = {{RLIMIT_CORE, 0}};  // no core files from SIGQUIT, SIGXCPU, SIGABRT
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM, SIGVTALRM,
                         SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGABRT, SIGRTMIN, SIGRTMAX};
  for (const int sig : signals) {
    SCOPED_TRACE(std::string(strsignal(sig)) + " (" + std::to_string(sig) + ")");
    bool held = false;
    for (int attempt = 0; attempt < 10 && !held; ++attempt) {
      dir.write("r.res", kOld);
      std::optional<test::Child> child;
      held = !start_held_at_its_temporary(dir, options, child).empty();
      if (held) {
        kill(child->pid(), sig);
        kill(child->pid(), SIGCONT);
      }
      const ProcessResult r = child->wait();
      if (!held) continue;
      EXPECT_EQ(r.signal, sig);
      EXPECT_EQ(dir.read("r.res"), kOld);
      EXPECT_EQ(dir.listing(), "c.cfg\nr.res\ns.txt\n");
    }
    EXPECT_TRUE(held) << "the run never met while its temporary file existed";
  }
}

void age(const std::string& path, long seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// SIGKILL cannot be caught: the temporary file stays.  The next run on the
// same name removes it, and any other of its temporary files that a dead
// run left: of the user's, regular, locked by no run (a live run holds
// its own locked) and unchanged for more than ten minutes.  Nothing else
// in the folder is touched.
TEST(Replacement, TheNextRunRemovesTheTemporaryFilesOfKilledRuns) {
  const std::string cfg = config("tseg = 500, fnin = 's.txt', fnout = 'r.res'");
  const std::string text = series(200000);
  const std::string fresh = reference(cfg, text);
  TempDir dir;
  dir.write("s.txt", text);
  dir.write("c.cfg", cfg);
  dir.write("r.res", kOld);
  ProcessOptions options;
  options.cwd = dir.dir();
  std::string killed;
  for (int attempt = 0; attempt < 10 && killed.empty(); ++attempt) {
    std::optional<test::Child> child;
    killed = start_held_at_its_temporary(dir, options, child);
    if (!killed.empty()) kill(child->pid(), SIGKILL);
    const ProcessResult r = child->wait();
    if (!killed.empty()) {
      EXPECT_EQ(r.signal, SIGKILL);
    }
  }
  ASSERT_FALSE(killed.empty()) << "the run never met while its temporary file existed";
  ASSERT_TRUE(dir.exists(killed));
  constexpr long kEleven = 11 * 60;
  age(dir.path(killed), kEleven);
  const std::vector<std::string> removed = {killed, ".r.res.kelvaron-Old002"};
  age(dir.write(".r.res.kelvaron-Old002", "cut"), 7200);
  // Left alone:
  age(dir.write(".r.res.kelvaron-Fresh1", "cut"), 9 * 60);   // changed less than ten minutes ago
  age(dir.write(".r.res.kelvaron-Lockd1", "cut"), kEleven);  // a run writes it
  const int locked = open(dir.path(".r.res.kelvaron-Lockd1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(locked, LOCK_EX), 0);
  age(dir.write("victim.txt", kOld), kEleven);
  ASSERT_EQ(symlink("victim.txt", dir.path(".r.res.kelvaron-Link01").c_str()), 0);
  age(dir.path(".r.res.kelvaron-Link01"), kEleven);
  ASSERT_EQ(mkfifo(dir.path(".r.res.kelvaron-Fifo01").c_str(), 0600), 0);
  age(dir.path(".r.res.kelvaron-Fifo01"), kEleven);
  ASSERT_EQ(mkdir(dir.path(".r.res.kelvaron-Dir001").c_str(), 0700), 0);
  age(dir.path(".r.res.kelvaron-Dir001"), kEleven);
  age(dir.write(".r.res.kelvaron-Seven01", "cut"), kEleven);  // not the pattern
  age(dir.write(".r.res.kelvaron-Dot.01", "cut"), kEleven);
  age(dir.write(".x.res.kelvaron-Xres01", "cut"), kEleven);  // another name's
  std::vector<std::string> kept = {".r.res.kelvaron-Fresh1", ".r.res.kelvaron-Lockd1", ".r.res.kelvaron-Link01",
                                   ".r.res.kelvaron-Fifo01", ".r.res.kelvaron-Dir001", ".r.res.kelvaron-Seven01",
                                   ".r.res.kelvaron-Dot.01", ".x.res.kelvaron-Xres01", "victim.txt"};
  if (geteuid() == 0) {
    age(dir.write(".r.res.kelvaron-Other1", "cut"), kEleven);  // another user's
    ASSERT_EQ(lchown(dir.path(".r.res.kelvaron-Other1").c_str(), 65534, 65534), 0);
    kept.push_back(".r.res.kelvaron-Other1");
  }
  const ProcessResult r = test::run_kelvaron({"c.cfg"}, options);
  close(locked);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("r.res"), fresh);
  for (const std::string& name : removed) EXPECT_FALSE(dir.exists(name)) << name;
  std::vector<std::string> left = others(dir, {"s.txt", "c.cfg", "r.res"});
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  EXPECT_EQ(dir.read("victim.txt"), kOld);
}

TEST(Replacement, TwoRunsOnOneNameLeaveOneRunsWholeResult) {
  const std::string text = series(5000);
  const std::string cfg_a = config("tseg = 50, fnin = 's.txt', fnout = 'r.res'");
  const std::string cfg_b = config("tseg = 500, fnin = 's.txt', fnout = 'r.res', varconf = F");
  const std::string res_a = reference(cfg_a, text);
  const std::string res_b = reference(cfg_b, text);
  ASSERT_GT(res_a.size(), 1u << 18);  // several blocks of rows each
  ASSERT_NE(res_a, res_b);

  constexpr int kPairs = 200;
  std::mutex report;
  run_in_threads(kPairs, [&](int, int first, int last) {
    TempDir dir;
    dir.write("s.txt", text);
    dir.write("a.cfg", cfg_a);
    dir.write("b.cfg", cfg_b);
    ProcessOptions options;
    options.cwd = dir.dir();
    for (int i = first; i < last; ++i) {
      if (i % 2 == 0) dir.write("r.res", kOld);
      test::Child a = test::start_process(KELVARON_EXE, {"a.cfg"}, options);
      test::Child b = test::start_process(KELVARON_EXE, {"b.cfg"}, options);
      const ProcessResult ra = a.wait();
      const ProcessResult rb = b.wait();
      const std::string res = dir.read("r.res");
      const std::vector<std::string> left = others(dir, {"s.txt", "a.cfg", "b.cfg", "r.res"});
      const std::lock_guard<std::mutex> lock(report);
      SCOPED_TRACE("pair " + std::to_string(i));
      EXPECT_EQ(ra.exit_status, 0) << ra.err;
      EXPECT_EQ(rb.exit_status, 0) << rb.err;
      EXPECT_TRUE(res == res_a || res == res_b) << "a mixed result of " << res.size() << " bytes";
      EXPECT_TRUE(left.empty()) << left.front();
    }
  });
}

// Another process swaps the result's name, as fast as it can, between a
// FIFO nobody reads and a symbolic link to a file of the user's: a run that
// looked at the name (a FIFO, to be written directly) and then opened it
// would follow the link swapped in meanwhile and overwrite that file.  The
// run decides by the object it opened: the victim is never written.
TEST(Replacement, ANameSwappedBetweenAFifoAndALinkNeverWritesTheLinksTarget) {
  const std::string cfg = config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'");
  constexpr long kSwaps = 10000;    // at least, in each folder
  constexpr int kRuns = 150;        // at least, in each folder
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The racers count their swaps here.
  void* const shared = mmap(nullptr, sizeof(long) * kThreads, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  // Lock-free, so shared with the forked racers as well as the threads.
  static_assert(std::atomic<long>::is_always_lock_free);
  std::atomic<long>* const swaps = new (shared) std::atomic<long>[kThreads]{};
  std::mutex report;
  std::atomic<int> fifo_refusals{0}, written{0};
  run_in_threads(kThreads, [&](int thread, int, int) {
    TempDir dir;
    dir.write("s.txt", kSeven);
    dir.write("c.cfg", cfg);
    dir.write("victim.txt", kOld);
    const std::string fifo = dir.path("f.new"), link = dir.path("l.new"), name = dir.path("r.res");
    ASSERT_EQ(symlink("victim.txt", name.c_str()), 0);
    const pid_t racer = fork();
    ASSERT_GE(racer, 0);
    const auto stop_racer = [racer] {
      kill(racer, SIGKILL);
      int status = 0;
      waitpid(racer, &status, 0);
      return status;
    };
    if (racer == 0) {
      // System calls only: the child of a threaded process.
      for (std::atomic<long>& count = swaps[thread];; ++count) {
        if (count % 2 == 0) {
          if (mkfifo(fifo.c_str(), 0600) != 0 || rename(fifo.c_str(), name.c_str()) != 0) _exit(2);
        } else if (symlink("victim.txt", link.c_str()) != 0 || rename(link.c_str(), name.c_str()) != 0) {
          _exit(2);
        }
      }
    }
    ProcessOptions options;
    options.cwd = dir.dir();
    int runs = 0;
    while ((runs < kRuns || swaps[thread] < kSwaps) && std::chrono::steady_clock::now() < deadline) {
      const ProcessResult r = test::run_kelvaron({"c.cfg"}, options);
      ++runs;
      const std::string victim = dir.read("victim.txt");
      const std::lock_guard<std::mutex> lock(report);
      if (victim != kOld) {
        stop_racer();
        FAIL() << "the link's target written after " << runs << " runs and " << swaps[thread] << " swaps";
      }
      if (r.exit_status == 1) {
        EXPECT_EQ(r.err, "kelvaron: r.res: No such device or address\n \n");
        ++fifo_refusals;
      } else {
        EXPECT_EQ(r.exit_status, 0) << r.err;
        ++written;
      }
    }
    EXPECT_TRUE(WIFSIGNALED(stop_racer())) << "the racer stopped by itself";
    EXPECT_GE(swaps[thread], kSwaps);
    EXPECT_GE(runs, kRuns);
    struct stat st {};
    ASSERT_EQ(stat(dir.path("victim.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  });
  munmap(shared, sizeof(long) * kThreads);
  // Both names came to the runs: the FIFO refused, the link replaced.
  EXPECT_GT(fifo_refusals.load(), 0);
  EXPECT_GT(written.load(), 0);
}

// Concurrent runs on a name with two hard links write it in place, one
// after the other under a lock: each round leaves one run's whole result
// under both names, never a mix.
TEST(Replacement, ConcurrentRunsInPlaceLeaveOneRunsWholeResult) {
  const std::string text = series(5000);
  const std::vector<std::string> configs = {"c0.cfg", "c1.cfg", "c2.cfg", "c3.cfg"};
  const std::string tsegs[] = {"50", "75", "500", "20"};
  std::vector<std::string> fresh;
  for (const std::string& tseg : tsegs) {
    fresh.push_back(reference(config("tseg = " + tseg + ", fnin = 's.txt', fnout = 'r.res'"), text));
  }
  ASSERT_GT(fresh[0].size(), 1u << 18);  // several blocks of rows each
  TempDir dir;
  dir.write("s.txt", text);
  for (std::size_t i = 0; i < configs.size(); ++i) {
    dir.write(configs[i], config("tseg = " + tsegs[i] + ", fnin = 's.txt', fnout = 'r.res'"));
  }
  ProcessOptions options;
  options.cwd = dir.dir();
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    dir.write("r.res", kOld);
    if (round == 0) {
      ASSERT_EQ(link(dir.path("r.res").c_str(), dir.path("other.res").c_str()), 0);
    }
    std::vector<test::Child> runs;
    for (const std::string& c : configs) runs.push_back(test::start_process(KELVARON_EXE, {c}, options));
    for (test::Child& child : runs) {
      const ProcessResult r = child.wait();
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err, "kelvaron: warning: r.res has 2 hard links; it is written in place, so the replacement is not "
                       "atomic\n");
    }
    const std::string res = dir.read("r.res");
    EXPECT_TRUE(std::find(fresh.begin(), fresh.end(), res) != fresh.end()) << "a mixed result of " << res.size()
                                                                           << " bytes";
    EXPECT_EQ(dir.read("other.res"), res);
  }
  EXPECT_EQ(dir.listing(), "c0.cfg\nc1.cfg\nc2.cfg\nc3.cfg\nother.res\nr.res\ns.txt\n");
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode;
}

TEST(Replacement, LinksAreReplacedAndTheirTargetsNeverWritten) {
  if (const std::string why = test::why_nobody_cannot_run(); !why.empty()) GTEST_SKIP() << why;
  const std::string cfg = config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'");
  const std::string fresh = reference(cfg, kSeven);
  struct Case {
    const char* what;
    const char* target;  // the link's text
    bool target_exists;
    bool read_only = false;  // a target the run (as nobody, when root) may not open for writing
  };
  for (const Case c : {Case{"link to a file", "t.txt", true}, Case{"link into a subfolder", "sub/t.txt", true},
                       Case{"link to a file the run may not write", "t.txt", true, true},
                       Case{"dangling link", "t.txt", false}, Case{"dangling link into no folder", "none/t.txt", false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("s.txt", kSeven);
    dir.write("c.cfg", cfg);
    ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0755), 0);
    if (c.target_exists) dir.write(c.target, kOld);
    if (c.read_only) {
      ASSERT_EQ(chmod(dir.path(c.target).c_str(), 0444), 0);
      ASSERT_EQ(chmod(dir.dir().c_str(), 0777), 0);
    }
    ASSERT_EQ(symlink(c.target, dir.path("r.res").c_str()), 0);
    ProcessOptions options;
    options.cwd = dir.dir();
    options.as_nobody = c.read_only;
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(S_ISREG(mode_of(dir.path("r.res"))));
    EXPECT_EQ(dir.read("r.res"), fresh);
    if (c.target_exists) {
      EXPECT_EQ(dir.read(c.target), kOld);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.path(c.target)));
    }
    EXPECT_EQ(others(dir, {"s.txt", "c.cfg", "r.res", "sub", c.target}), std::vector<std::string>{});
  }
}

// The folder `relative` below `dir` (made when missing), opened by steps,
// since its whole path may be longer than the system takes at once.
int open_deep_folder(const std::string& dir, const std::string& relative) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = 0;
  while (fd >= 0 && start < relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const std::string part = relative.substr(start, slash - start);
    start = slash == std::string::npos ? relative.size() : slash + 1;
    if (part.empty()) continue;  // a doubled slash
    ::mkdirat(fd, part.c_str(), 0755);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

std::string read_at(int folder, const std::string& name) {
  std::string text;
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(cannot open)";
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

void write_at(int folder, const std::string& name, const std::string& text) {
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

std::vector<std::string> entries_at(int folder) {
  std::vector<std::string> names;
  DIR* const d = ::fdopendir(::dup(folder));
  if (d == nullptr) return {"(cannot list)"};
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> entries_at_path(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> names = entries_at(fd);
  if (fd >= 0) ::close(fd);
  return names;
}

// Removes `name` in `folder` with all it holds, however deep: by
// descriptors, where the whole path may be too long for the system.
void remove_at(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    for (const std::string& entry : entries_at(fd)) remove_at(fd, entry);
    ::close(fd);
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  } else {
    ::unlinkat(folder, name.c_str(), 0);
  }
}

// The temporary file's usual name adds 17 bytes to the result's: where
// that passes the system's 255 bytes a name, the short name
// .kelvaron-XXXXXX takes its place, so every name the system allows is
// still replaced whole, without the warning of the in-place way.  The
// temporary file is made in the folder by its descriptor, so the length
// of the path does not matter either: 4095 bytes, the most the system
// opens at once (once refused when new, and written in place with a
// warning when old), or longer, reached a part at a time.
TEST(Replacement, NamesUpToTheSystemsLengthAreReplacedWhole) {
  const std::string cfg = config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'");
  const std::string fresh = reference(cfg, kSeven);
  std::string deep;  // 16 folders of 240 bytes: 3856 bytes with the slashes
  for (int i = 0; i < 16; ++i) deep += std::string(240, 'd') + "/";
  const std::string to_4085 = deep + std::string(228, 'e') + "/";
  std::string deeper = deep;  // 20 folders: 4820 bytes
  for (int i = 0; i < 4; ++i) deeper += std::string(240, 'f') + "/";
  // Doubled slashes, one pair where the first part of the path must end
  // (at its 4095th byte, the most the system takes at once): the next part
  // must not begin at the root.
  std::string doubled = std::string(223, 'p') + "/";
  for (int i = 0; i < 20; ++i) doubled += std::string(240, 'g') + "//";
  struct Case {
    std::string folder, name;
    bool old_result;
  };
  const Case cases[] = {{"", std::string(238, 'r'), false},     {"", std::string(239, 'r'), false},
                        {"", std::string(255, 'r'), false},     {"", std::string(255, 'r'), true},
                        {deep, std::string(230, 'r'), false},   {deep, std::string(230, 'r'), true},
                        {to_4085, std::string(10, 'r'), false}, {to_4085, std::string(10, 'r'), true},
                        {deeper, std::string(230, 'r'), false}, {deeper, std::string(230, 'r'), true},
                        {doubled, std::string(10, 'r'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder.size()) + " + " + std::to_string(c.name.size()) + " bytes" +
                 (c.old_result ? ", an old result" : ""));
    TempDir dir;
    dir.write("s.txt", kSeven);
    dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = '" + c.folder + c.name + "'"));
    const int folder = open_deep_folder(dir.dir(), c.folder);
    ASSERT_GE(folder, 0);
    if (c.old_result) write_at(folder, c.name, kOld);
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_at(folder, c.name), fresh);
    std::vector<std::string> expected = {c.name};
    if (c.folder.empty()) expected = {"c.cfg", c.name, "s.txt"};
    EXPECT_EQ(entries_at(folder), expected);
    ::close(folder);
    if (!c.folder.empty()) {
      const int top = ::open(dir.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      remove_at(top, c.folder.substr(0, c.folder.find('/')));
      ::close(top);
    }
  }
  // One byte more than the system allows in a name is refused, as before.
  TempDir dir;
  dir.write("s.txt", kSeven);
  const std::string name(256, 'r');
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = '" + name + "'"));
  const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "\n\n Error - Can't create " + name + "\n");
  EXPECT_EQ(r.err, "kelvaron: " + name + ": File name too long\n \n");
  EXPECT_EQ(others(dir, {"s.txt", "c.cfg"}), std::vector<std::string>{});
}

// A path longer than the system opens at once that leads back to the
// configuration or the series file is seen to be it, as a short one is.
TEST(Replacement, ALongPathToTheInputIsNotOverwritten) {
  std::string down, up;
  for (int i = 0; i < 18; ++i) {
    down += std::string(240, 'd') + "/";
    up += "../";
  }
  for (const char* input : {"c.cfg", "s.txt"}) {
    SCOPED_TRACE(input);
    TempDir dir;
    dir.write("s.txt", kSeven);
    const std::string fnout = down + up + input;
    ASSERT_GT(fnout.size(), std::size_t{PATH_MAX});
    const std::string cfg = config("tseg = 2.5, fnin = 's.txt', fnout = '" + fnout + "'");
    dir.write("c.cfg", cfg);
    const int folder = open_deep_folder(dir.dir(), down);
    ASSERT_GE(folder, 0);
    ::close(folder);
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find(std::string(" is the ") + (input[0] == 'c' ? "config" : "series") + " file"),
              std::string::npos)
        << r.out.substr(0, 100);
    EXPECT_EQ(dir.read("c.cfg"), cfg);
    EXPECT_EQ(dir.read("s.txt"), kSeven);
    const int top = ::open(dir.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    remove_at(top, down.substr(0, 240));
    ::close(top);
  }
}

TEST(Replacement, DescriptorNamesAndDevicesAreWrittenDirectly) {
  const std::string cfg = config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'");
  const std::string fresh = reference(cfg, kSeven);
  TempDir dir;
  dir.write("s.txt", kSeven);
  // /dev/stdout and /dev/fd/1 stand for the descriptor, here a regular
  // file: it gets the result, and the name stays a link.
  for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    dir.write("c.cfg", config(std::string("tseg = 2.5, fnin = 's.txt', fnout = '") + name + "'"));
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, fresh);
    EXPECT_TRUE(S_ISLNK(mode_of(name)));
  }
  // Standard output opened to append (`kelvaron c.cfg >> log`) is written
  // through the descriptor the run was given: what it held stays.
  const std::string earlier = "earlier output\n";
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(std::string(name) + " appended to");
    dir.write("log.txt", earlier);
    dir.write("c.cfg", config(std::string("tseg = 2.5, fnin = 's.txt', fnout = '") + name + "'"));
    for (int run = 1; run <= 2; ++run) {
      const ProcessResult r =
          test::run_process("/bin/sh", {"-c", "exec \"$0\" c.cfg >> log.txt", KELVARON_EXE}, dir.dir());
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(dir.read("log.txt"), earlier + fresh + fresh);
  }
  std::filesystem::remove(dir.path("log.txt"));
  // A link to a device is followed, as before.
  ASSERT_EQ(symlink("/dev/null", dir.path("r.res").c_str()), 0);
  dir.write("c.cfg", cfg);
  EXPECT_EQ(test::run_kelvaron({"c.cfg"}, dir.dir()).exit_status, 0);
  EXPECT_TRUE(S_ISLNK(mode_of(dir.path("r.res"))));
  EXPECT_EQ(others(dir, {"s.txt", "c.cfg", "r.res"}), std::vector<std::string>{});
}

TEST(Replacement, KeepsThePermissionsAndTheOwnerOfTheFileReplaced) {
  const std::string cfg = config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'");
  TempDir dir;
  dir.write("s.txt", kSeven);
  dir.write("c.cfg", cfg);
  // A new file: what an ordinary create gives.
  ASSERT_EQ(test::run_kelvaron({"c.cfg"}, dir.dir()).exit_status, 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(mode_of(dir.path("r.res")) & 07777, 0666 & ~mask);
  // A file replaced: its bits, and (as root) its owner and group.
  dir.write("r.res", kOld);
  ASSERT_EQ(chmod(dir.path("r.res").c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.path("r.res").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(test::run_kelvaron({"c.cfg"}, dir.dir()).exit_status, 0);
  struct stat st {};
  ASSERT_EQ(stat(dir.path("r.res").c_str(), &st), 0);
  EXPECT_NE(test::read_file(dir.path("r.res")), kOld);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

TEST(Replacement, WrittenInPlaceWithAWarningWhereItCannotBeReplaced) {
  const std::string cfg = config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'");
  const std::string fresh = reference(cfg, kSeven);
  {
    SCOPED_TRACE("two hard links");
    TempDir dir;
    dir.write("s.txt", kSeven);
    dir.write("c.cfg", cfg);
    dir.write("r.res", kOld);
    ASSERT_EQ(link(dir.path("r.res").c_str(), dir.path("other.res").c_str()), 0);
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "kelvaron: warning: r.res has 2 hard links; it is written in place, so the replacement is not "
                     "atomic\n");
    EXPECT_EQ(dir.read("r.res"), fresh);
    EXPECT_EQ(dir.read("other.res"), fresh);
  }
  if (const std::string why = test::why_nobody_cannot_run(); !why.empty()) GTEST_SKIP() << why;
  {
    SCOPED_TRACE("a folder where no file can be created");
    TempDir dir;
    dir.write("s.txt", kSeven);
    dir.write("c.cfg", cfg);
    dir.write("r.res", kOld);
    ASSERT_EQ(chmod(dir.path("r.res").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.dir().c_str(), 0555), 0);
    ProcessOptions options;
    options.cwd = dir.dir();
    options.as_nobody = true;  // root may create files anywhere
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, options);
    ASSERT_EQ(chmod(dir.dir().c_str(), 0755), 0);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "kelvaron: warning: r.res is in a folder where no file can be created (Permission denied); it "
                     "is written in place, so the replacement is not atomic\n");
    EXPECT_EQ(dir.read("r.res"), fresh);
    // A file the run may not write stays refused, as before.
    if (geteuid() != 0) return;
    ASSERT_EQ(chmod(dir.path("r.res").c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.dir().c_str(), 0777), 0);
    const ProcessResult refused = test::run_kelvaron({"c.cfg"}, options);
    ASSERT_EQ(chmod(dir.dir().c_str(), 0755), 0);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "kelvaron: r.res: Permission denied\n \n");
    EXPECT_EQ(dir.read("r.res"), fresh);
  }
}

// Where the rename over the old result would be refused, found before
// anything is written: in a sticky folder (/tmp) for a file of another user
// that the run may write, and in an append-only folder.  Such a file is
// written in place, as before the replacement by rename; a link there
// cannot be replaced, and is never followed.
TEST(Replacement, StickyAndAppendOnlyFoldersAreWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a file of another user, an append-only folder";
  if (const std::string why = test::why_nobody_cannot_run(); !why.empty()) GTEST_SKIP() << why;
  const std::string cfg = config("tseg = 2.5, fnin = 's.txt', fnout = 'in/r.res'");
  const std::string fresh = reference(config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'"), kSeven);
  const std::string in_place = "; it is written in place, so the replacement is not atomic\n";
  struct Case {
    const char* what;
    bool append_only;  // else sticky (1777), the run as nobody
    const char* link;  // r.res a link to this file of root's, or a file of root's (nullptr)
    bool old_result;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"sticky folder, another user's file", false, nullptr, true, 0, "",
       "kelvaron: warning: in/r.res is in a sticky folder and belongs to another user" + in_place},
      {"sticky folder, another user's link", false, "t.txt", true, 1, "\n\n Error - Can't create in/r.res\n",
       "kelvaron: in/r.res: Operation not permitted\n \n"},
      {"append-only folder, an old result", true, nullptr, true, 0, "",
       "kelvaron: warning: in/r.res is in an append-only folder" + in_place},
      {"append-only folder, a new result", true, nullptr, false, 0, "",
       "kelvaron: warning: in/r.res is in an append-only folder" + in_place},
      {"append-only folder, a link", true, "t.txt", true, 1, "\n\n Error - Can't create in/r.res\n",
       "kelvaron: in/r.res: Operation not permitted\n \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(chmod(dir.dir().c_str(), 0755), 0);
    dir.write("s.txt", kSeven);
    dir.write("c.cfg", cfg);
    const std::string in = dir.path("in");
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    ASSERT_EQ(chmod(in.c_str(), c.append_only ? 0755 : 01777), 0);
    std::string target = "in/";
    target += c.link != nullptr ? c.link : "r.res";
    if (c.old_result) {
      dir.write(target, kOld);
      ASSERT_EQ(chmod(dir.path(target).c_str(), 0666), 0);
    }
    if (c.link != nullptr) {
      ASSERT_EQ(symlink(c.link, dir.path("in/r.res").c_str()), 0);
    }
    const int folder = ::open(in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    int flags = 0;
    if (c.append_only) {
      flags = FS_APPEND_FL;
      if (ioctl(folder, FS_IOC_SETFLAGS, &flags) != 0) {
        ::close(folder);
        GTEST_SKIP() << "the file system takes no append-only flag (" << std::strerror(errno) << ")";
      }
    }
    ProcessOptions options;
    options.cwd = dir.dir();
    options.as_nobody = !c.append_only;
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, options);
    flags = 0;
    if (c.append_only) {
      EXPECT_EQ(ioctl(folder, FS_IOC_SETFLAGS, &flags), 0);
    }
    ::close(folder);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read(target), c.status == 0 ? fresh : kOld);
    if (c.link != nullptr) {
      EXPECT_TRUE(S_ISLNK(mode_of(dir.path("in/r.res"))));
    }
    struct stat st {};
    ASSERT_EQ(stat(dir.path(target).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);  // written in place: still root's
    const std::vector<std::string> entries =
        c.link != nullptr ? std::vector<std::string>{"r.res", c.link} : std::vector<std::string>{"r.res"};
    EXPECT_EQ(entries_at_path(in), entries);
  }
}

// Streams of several runs open at once in threads of one process: each
// replaces its own name, and a signal that ends the process removes the
// temporary file of every one still open.
TEST(Replacement, StreamsOfRunsInThreadsAreEachTheirOwn) {
  constexpr int kRuns = 8;
  const auto name = [](int i) {
    std::string n = "r";
    n += std::to_string(i);
    return n.append(".res");
  };
  TempDir dir;
  for (int i = 0; i < kRuns; ++i) dir.write(name(i), kOld);
  std::vector<std::thread> threads;
  std::atomic<int> replaced{0};
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      ResultStream stream;
      int error = 0;
      std::FILE* const file = stream.open(dir.path(name(i)), error);
      if (file == nullptr) return;
      for (int row = 0; row < 1000; ++row) std::fprintf(file, "%d %d\n", i, row);
      if (stream.close(error)) ++replaced;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(replaced.load(), kRuns);
  for (int i = 0; i < kRuns; ++i) {
    const std::string res = dir.read(name(i));
    EXPECT_EQ(res.substr(0, res.find('\n')), std::to_string(i).append(" 0"));
    EXPECT_EQ(std::count(res.begin(), res.end(), '\n'), 1000);
  }
  EXPECT_EXIT(
      {
        prepare_process();
        std::atomic<int> open{0};
        std::vector<std::thread> writers;
        for (int i = 0; i < kRuns; ++i) {
          writers.emplace_back([&, i] {
            ResultStream stream;
            int error = 0;
            std::FILE* const file = stream.open(dir.path(name(i)), error);
            if (file == nullptr) std::_Exit(3);
            std::fputs("cut", file);
            ++open;
            for (;;) pause();
          });
        }
        while (open.load() < kRuns) std::this_thread::yield();
        kill(getpid(), SIGTERM);
        for (;;) pause();
      },
      ::testing::KilledBySignal(SIGTERM), "");
  for (int i = 0; i < kRuns; ++i) EXPECT_EQ(dir.read(name(i)).substr(0, 2), std::to_string(i).append(" "));
  std::vector<std::string> names;
  for (int i = 0; i < kRuns; ++i) names.push_back(name(i));
  EXPECT_EQ(others(dir, names), std::vector<std::string>{});
}

// A numerical stop (no configuration the program accepts reaches one now):
// with the program's error handler, the rows written before it replace the
// old result, as they did when the file was written in place.
TEST(Replacement, NumericalStopReplacesTheOldResultWithTheRowsWritten) {
  TempDir dir;
  dir.write("r.res", kOld);
  const std::string path = dir.path("r.res");
  const std::string rows = "# header\n0.100000E+01  0.200000E+01\n";
  EXPECT_EXIT(
      {
        prepare_process();
        int error = 0;
        ResultStream stream;
        std::FILE* const file = stream.open(path, error);
        if (file == nullptr) std::_Exit(3);
        std::fputs(rows.c_str(), file);
        nrerror("a test stop");
      },
      ::testing::ExitedWithCode(1), "program terminated by nrerror");
  EXPECT_EQ(dir.read("r.res"), rows);
  EXPECT_EQ(dir.listing(), "r.res\n");
  // Any other stop of the run removes the temporary file instead.
  EXPECT_EXIT(
      {
        prepare_process();
        int error = 0;
        ResultStream stream;
        std::FILE* const file = stream.open(path, error);
        if (file == nullptr) std::_Exit(3);
        std::fputs("cut", file);
        message_stop(" Error - a test stop");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(dir.read("r.res"), rows);
  EXPECT_EQ(dir.listing(), "r.res\n");
}

// With standard descriptors closed, no file the run opens takes their
// place, so no message (here the warning about hard links) can land in the
// result.
TEST(Replacement, ClosedStandardDescriptorsNeverReceiveTheResultsPlace) {
  const std::string cfg = config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'");
  const std::string fresh = reference(cfg, kSeven);
  const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {1, 2}, {0, 1, 2}};
  for (const auto& closed : closings) {
    SCOPED_TRACE(std::to_string(closed.size()) + " closed, the first " + std::to_string(closed.front()));
    TempDir dir;
    dir.write("s.txt", kSeven);
    dir.write("c.cfg", cfg);
    dir.write("r.res", kOld);
    ASSERT_EQ(link(dir.path("r.res").c_str(), dir.path("other.res").c_str()), 0);
    ProcessOptions options;
    options.cwd = dir.dir();
    options.closed = closed;
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(dir.read("r.res"), fresh);
    EXPECT_EQ(dir.listing(), "c.cfg\nother.res\nr.res\ns.txt\n");
  }
}

// Writes beyond a file-size limit fail (SIGXFSZ is ignored): the message,
// status 1, the old result as it was, no temporary file.
TEST(Replacement, FileSizeLimitLeavesTheOldResult) {
  const std::string text = series(3000);
  const std::string cfg = config("tseg = 50, fnin = 's.txt', fnout = 'r.res'");
  const std::string fresh = reference(cfg, text);
  TempDir dir;
  dir.write("s.txt", text);
  dir.write("c.cfg", cfg);
  for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{1000}, rlim_t{4096}, rlim_t{1} << 16,
                             static_cast<rlim_t>(fresh.size() - 1), static_cast<rlim_t>(fresh.size())}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    dir.write("r.res", kOld);
    ProcessOptions options;
    options.cwd = dir.dir();
    options.limits = {{RLIMIT_FSIZE, limit}};
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, options);
    EXPECT_EQ(r.signal, 0);
    if (limit >= fresh.size()) {
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(dir.read("r.res"), fresh);
    } else {
      EXPECT_EQ(r.exit_status, 1);
      // The limit holds for the captured standard error too.
      if (limit >= 100) {
        EXPECT_EQ(r.err, " Error - Can't write r.res: File too large\n");
      }
      EXPECT_EQ(dir.read("r.res"), kOld);
    }
    EXPECT_EQ(dir.listing(), "c.cfg\nr.res\ns.txt\n");
  }
}

// A disk without room for the rows, or without an inode for the temporary
// file: the run fails and the old result stays as it was.  No inode left
// is not a folder where no file can be created: writing in place there
// would cut the old result and then run out of room too.
TEST(Replacement, FullDiskLeavesTheOldResult) {
  struct Case {
    const char* what;
    const char* options;  // of the tmpfs
    std::string out, err;
  };
  const Case cases[] = {
      {"no room for the rows", "size=64k", "", " Error - Can't write disk/r.res: No space left on device\n"},
      // The folder and the old result take the two inodes.
      {"no inode for the temporary file", "size=1m,nr_inodes=2", "\n\n Error - Can't create disk/r.res\n",
       "kelvaron: disk/r.res: No space left on device\n \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string disk = dir.path("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, c.options) != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << "; mounting needs root)";
    }
    const std::string cfg = config("tseg = 50, fnin = 's.txt', fnout = 'disk/r.res'");
    dir.write("s.txt", series(3000));  // some 240 KB of rows
    dir.write("c.cfg", cfg);
    dir.write("disk/r.res", kOld);
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
    const std::string res = dir.read("disk/r.res");
    const std::vector<std::string> left = others(dir, {"s.txt", "c.cfg", "disk"});
    std::error_code ec;
    const auto entries = std::distance(std::filesystem::directory_iterator(disk, ec), {});
    umount(disk.c_str());
    EXPECT_EQ(r.exit_status, 1);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(res, kOld);
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(left.empty());
  }
}

// Under a tight address space, stack or file size the run ends with its
// message and status 1, or succeeds: never by a signal or an abort, never
// with a cut result.  The address-space sweep starts where the program's
// own code first runs; below that the dynamic loader refuses the start.
TEST(Replacement, ResourceLimitsEndWithAMessageOrSucceed) {
  const std::string text = series(25000);
  const std::string cfg = config("tseg = 500, fnin = 's.txt', fnout = 'r.res'");
  const std::string fresh = reference(cfg, text);
  const auto check = [&](const TempDir& dir, int resource, rlim_t limit) {
    dir.write("r.res", kOld);
    ProcessOptions options;
    options.cwd = dir.dir();
    options.limits = {{resource, limit}};
    const ProcessResult r = test::run_kelvaron({"c.cfg"}, options);
    const std::string res = dir.read("r.res");
    SCOPED_TRACE("resource " + std::to_string(resource) + ", limit " + std::to_string(limit));
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 1) << r.err;
    if (r.exit_status == 0) {
      EXPECT_EQ(res, fresh);
    } else {
      // (Under a file-size limit of 0 the captured streams can take nothing.)
      if (resource != RLIMIT_FSIZE || limit > 0) {
        EXPECT_FALSE(r.out.empty() && r.err.empty());
      }
      EXPECT_EQ(res, kOld);
    }
    EXPECT_EQ(dir.listing(), "c.cfg\nr.res\ns.txt\n");
    return r.exit_status == 0;
  };

  TempDir dir;
  dir.write("s.txt", text);
  dir.write("c.cfg", cfg);
  for (const rlim_t bytes : {0u, 100u, 100u << 10}) check(dir, RLIMIT_FSIZE, bytes);
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space and stack than the program";
#endif
  for (const rlim_t kib : {32u, 48u, 64u, 128u, 1024u}) EXPECT_TRUE(check(dir, RLIMIT_STACK, kib << 10));

  // The smallest address space (in steps of 64 KiB) where the program
  // gets to its own first message.
  const auto starts = [](rlim_t limit) {
    ProcessOptions options;
    options.limits = {{RLIMIT_AS, limit}};
    return test::run_kelvaron({}, options).out == "\n\n Error - pass config file via the command line!\n";
  };
  rlim_t low = 1 << 20;
  rlim_t high = rlim_t{256} << 20;
  ASSERT_TRUE(starts(high));
  while (high - low > (1 << 16)) {
    const rlim_t mid = (low + high) / 2;
    (starts(mid) ? high : low) = mid;
  }
  std::atomic<int> succeeded{0};
  constexpr rlim_t kStep = 96 << 10;
  constexpr int kSteps = 240;  // some 22 MiB above the start
  run_in_threads(kSteps, [&](int, int first, int last) {
    TempDir own;
    own.write("s.txt", text);
    own.write("c.cfg", cfg);
    for (int i = first; i < last; ++i)
      if (check(own, RLIMIT_AS, high + static_cast<rlim_t>(i) * kStep)) ++succeeded;
  });
  EXPECT_GT(succeeded.load(), 0) << "no limit of the sweep let the run succeed";
  EXPECT_LT(succeeded.load(), kSteps) << "every limit of the sweep let the run succeed";
}

}  // namespace
}  // namespace kelvaron
