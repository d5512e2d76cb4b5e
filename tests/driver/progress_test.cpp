// The progress line: its text, timing and erasure on a pseudo-terminal, and
// its absence wherever standard error is not a terminal.
#include "driver/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "driver/stop.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// A pseudo-terminal of `columns` columns; what is written on its terminal
// side is read on the other.
struct Pty {
  int master = -1;
  int terminal = -1;
  explicit Pty(unsigned short columns = 80) {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = columns;
    EXPECT_EQ(openpty(&master, &terminal, nullptr, nullptr, &ws), 0);
  }
  ~Pty() {
    close(master);
    close(terminal);
  }
  // Everything written so far.
  std::string take() const {
    std::string out;
    pollfd p{master, POLLIN, 0};
    char buf[4096];
    while (poll(&p, 1, 50) == 1 && (p.revents & POLLIN)) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
};

// A carriage return, n blanks, a carriage return.
std::string erased(std::size_t n) { return std::string("\r").append(n, ' ').append("\r"); }

// Runs `body` in a child that leads a session of its own with the pty as
// its controlling terminal, in the foreground, as a shell's job would be:
// the line is drawn only there.  The child's failures show in its output
// and make its status non-zero.
void on_controlling_terminal(const Pty& pty, const std::function<void()>& body) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setsid() < 0 || ioctl(pty.terminal, TIOCSCTTY, 0) != 0) _exit(3);
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(ProgressLine, AppearsAfterASecondIsThrottledAndErased) {
  Pty pty;
  on_controlling_terminal(pty, [&] {
    const ProgressClock::time_point t0 = ProgressClock::now();
    ProgressLine line(pty.terminal, "core.txt", 10000000, t0);
    line.update(10, 100, t0 + 990ms);
    EXPECT_EQ(pty.take(), "");
    line.update(45, 100, t0 + 1010ms);
    const std::string first = "kelvaron: core.txt: 45 % of 10000000 points";
    EXPECT_EQ(pty.take(), std::string("\r") + first);
    line.update(50, 100, t0 + 1250ms);  // 240 ms after the last drawing
    EXPECT_EQ(pty.take(), "");
    line.update(100, 100, t0 + 1260ms);
    EXPECT_EQ(pty.take(), "\rkelvaron: core.txt: 100 % of 10000000 points");
    line.clear();
    EXPECT_EQ(pty.take(), erased(first.size() + 1));
    line.clear();
    EXPECT_EQ(pty.take(), "");
    // Drawn again after a clear, at once; the destructor erases it.
    {
      ProgressLine again(pty.terminal, "a.txt", 7, t0);
      again.update(3, 7, t0 + 2s);
      EXPECT_EQ(pty.take(), "\rkelvaron: a.txt: 42 % of 7 points");
    }
    EXPECT_EQ(pty.take(), erased(33));
  });
}

// While the series is read the line shows the share of the file; once its
// points are counted, the share of them.
TEST(ProgressLine, FirstTheFileReadThenThePoints) {
  Pty pty;
  on_controlling_terminal(pty, [&] {
    const ProgressClock::time_point t0 = ProgressClock::now();
    ProgressLine line(pty.terminal, "core.txt", 0, t0);
    line.update(9, 20, t0 + 1100ms);
    const std::string reading = "kelvaron: core.txt: 45 % of the file read";
    EXPECT_EQ(pty.take(), "\r" + reading);
    line.count_points(10000000);
    line.update(1, 100, t0 + 1400ms);
    EXPECT_EQ(pty.take(), "\rkelvaron: core.txt: 1 % of 10000000 points");
  });
  Pty narrow(20);
  on_controlling_terminal(narrow, [&] {
    const ProgressClock::time_point t0 = ProgressClock::now();
    ProgressLine line(narrow.terminal, "core.txt", 0, t0);
    line.update(1, 2, t0 + 2s);
    EXPECT_EQ(narrow.take(), "\r50 % of the file");
  });
}

TEST(ProgressLine, NamesAreMaskedAndFitTheTerminal) {
  const ProgressClock::time_point t0 = ProgressClock::now();
  {
    Pty pty;
    on_controlling_terminal(pty, [&] {
      ProgressLine line(pty.terminal, "evil\x1b]0;title\a\n\xc3\xa9.txt", 5, t0);
      line.update(1, 5, t0 + 2s);
      EXPECT_EQ(pty.take(), "\rkelvaron: evil?]0;title????.txt: 20 % of 5 points");
    });
  }
  {
    Pty pty(40);
    on_controlling_terminal(pty, [&] {
      ProgressLine line(pty.terminal, "/data/ice cores/EDML/" + std::string(100, 'x') + "/core 7.txt", 1000, t0);
      line.update(5, 100, t0 + 2s);
      const std::string text = pty.take();
      EXPECT_EQ(text, "\rkelvaron: ... 7.txt: 5 % of 1000 points");
      EXPECT_EQ(text.size(), 1u + 39u);
    });
  }
}

// However narrow the terminal, the numbers are written whole: the name
// goes first, then the program's name, then the word "points"; where not
// even the share fits, nothing is drawn.  (A line cut at the width once
// showed "88 % of 100000" for ten million points.)
TEST(ProgressLine, TheCountIsWholeAtEveryWidth) {
  const ProgressClock::time_point t0 = ProgressClock::now();
  struct Case {
    unsigned short columns;
    std::string text;
  };
  const Case cases[] = {
      {80, "kelvaron: /data/core.txt: 88 % of 10000000 points"},
      {50, "kelvaron: /data/core.txt: 88 % of 10000000 points"},
      {49, "kelvaron: ...a/core.txt: 88 % of 10000000 points"},
      {40, "kelvaron: ...t: 88 % of 10000000 points"},
      {39, "kelvaron: 88 % of 10000000 points"},
      {34, "kelvaron: 88 % of 10000000 points"},
      {33, "88 % of 10000000 points"},
      {30, "88 % of 10000000 points"},
      {24, "88 % of 10000000 points"},
      {23, "88 % of 10000000"},
      {17, "88 % of 10000000"},
      {16, "88 %"},
      {5, "88 %"},
      {4, ""},
      {1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns");
    Pty pty(c.columns);
    on_controlling_terminal(pty, [&] {
      ProgressLine line(pty.terminal, "/data/core.txt", 10000000, t0);
      line.update(88, 100, t0 + 2s);
      EXPECT_EQ(pty.take(), c.text.empty() ? "" : "\r" + c.text);
      line.clear();
      EXPECT_EQ(pty.take(), c.text.empty() ? "" : erased(c.text.size()));
    });
  }
}

TEST(ProgressLine, NothingWhereTheDescriptorIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const ProgressClock::time_point t0 = ProgressClock::now();
  {
    ProgressLine line(fds[1], "core.txt", 100, t0);
    line.update(50, 100, t0 + 5s);
    clear_progress_line();
    line.clear();
  }
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  close(fds[0]);
  close(fds[1]);
}

TEST(ProgressLine, ClearProgressLineErasesTheOneShown) {
  Pty pty;
  on_controlling_terminal(pty, [&] {
    const ProgressClock::time_point t0 = ProgressClock::now();
    clear_progress_line();  // none exists
    ProgressLine line(pty.terminal, "s.txt", 10, t0);
    line.update(1, 10, t0 + 2s);
    EXPECT_EQ(pty.take(), "\rkelvaron: s.txt: 10 % of 10 points");
    clear_progress_line();
    EXPECT_EQ(pty.take(), erased(34));
  });
}

// The driver's stops erase the line before their message, which here goes
// to the same terminal.
TEST(ProgressLine, StopsEraseTheLineBeforeTheirMessage) {
  for (const bool message : {true, false}) {
    SCOPED_TRACE(message ? "message_stop" : "stop_run");
    Pty pty;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setsid() < 0 || ioctl(pty.terminal, TIOCSCTTY, 0) != 0) _exit(3);
      const ProgressClock::time_point t0 = ProgressClock::now();
      ProgressLine line(pty.terminal, "s.txt", 10, t0);
      line.update(1, 10, t0 + 2s);
      dup2(pty.terminal, STDOUT_FILENO);
      dup2(pty.terminal, STDERR_FILENO);
      if (message) message_stop(" Error - x");
      stop_run(" Error - y");
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // The terminal turns each line end into CR LF.
    const std::string drawn = std::string("\rkelvaron: s.txt: 10 % of 10 points") + erased(34);
    EXPECT_EQ(pty.take(), drawn + (message ? "\r\n\r\n Error - x\r\n \r\n" : " Error - y\r\n"));
  }
}

// A run made to last more than a second: its result goes into a FIFO that
// is read only after kHold, so the writing waits.  The series is written
// as the test's inputs; the run's standard error is the caller's business.
constexpr auto kHold = 1500ms;

void write_slow_run_inputs(const TempDir& dir) {
  std::string s = "# t x\n";
  for (int i = 0; i < 25000; ++i) s += std::to_string(i) + " " + std::to_string(i % 7) + "\n";
  dir.write("s.txt", s);
  dir.write("c.cfg", "&cfg\n tseg = 20, fnin = 's.txt', fnout = 'r.fifo'\n/\n");
  ASSERT_EQ(mkfifo(dir.path("r.fifo").c_str(), 0644), 0);
}

// Reads the FIFO after kHold, to its end or for `limit` bytes; returns the
// rows read.
int read_fifo_late(int fd, std::size_t limit = std::string::npos) {
  std::this_thread::sleep_for(kHold);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int rows = -23;  // the header and the column header
  std::size_t got = 0;
  char buf[1 << 16];
  for (ssize_t n; got < limit && (n = read(fd, buf, sizeof buf)) > 0; got += static_cast<std::size_t>(n))
    for (ssize_t i = 0; i < n; ++i) rows += buf[i] == '\n';
  return rows;
}

// Starts the program with `dir` as its folder on a new pseudo-terminal of
// 80 columns, as a shell's job in the foreground of the terminal's session,
// or with `background` as a job behind it, in a process group of its own,
// with `stty tostop` set.  Returns the pid of the session's leader: the
// program itself in the foreground; in the background a process that
// waits for it and ends with 0 when it ended with 0, 2 when it was stopped
// (it is then killed) and 1 otherwise.
pid_t start_on_a_terminal(const TempDir& dir, int& master, bool background = false) {
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  EXPECT_GE(pid, 0);
  if (pid != 0) return pid;
  if (chdir(dir.dir().c_str()) != 0) _exit(127);
  if (!background) {
    execl(KELVARON_EXE, KELVARON_EXE, "c.cfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  termios t{};
  if (tcgetattr(STDERR_FILENO, &t) != 0) _exit(127);
  t.c_lflag |= TOSTOP;
  if (tcsetattr(STDERR_FILENO, TCSANOW, &t) != 0) _exit(127);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    execl(KELVARON_EXE, KELVARON_EXE, "c.cfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(job, job);
  int status = 0;
  if (waitpid(job, &status, WUNTRACED) != job) _exit(1);
  if (WIFSTOPPED(status)) {
    kill(job, SIGKILL);
    _exit(2);
  }
  _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
}

// Everything on the terminal until it closes, and the leader's status.
std::string screen_of(pid_t pid, int master, int& exit_status, int* signal = nullptr) {
  std::string screen;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) screen.append(buf, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (signal != nullptr) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return screen;
}

// The slow run on a pseudo-terminal, its result read after kHold (up to
// `limit` bytes, then the FIFO is closed); returns the terminal's bytes and
// sets the exit status.
std::string slow_run_on_a_terminal(const TempDir& dir, std::size_t limit, int& exit_status, bool background = false) {
  // Opened first, so that the program's open finds a reader.
  const int fifo = open(dir.path("r.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fifo, 0);
  int master = -1;
  const pid_t pid = start_on_a_terminal(dir, master, background);
  const int rows = read_fifo_late(fifo, limit);
  if (limit == std::string::npos) {
    EXPECT_EQ(rows, 24978);
  }
  close(fifo);
  return screen_of(pid, master, exit_status);
}

TEST(ProgressRun, ALongRunOnATerminalShowsTheLineAndErasesIt) {
  TempDir dir;
  write_slow_run_inputs(dir);
  int status = -1;
  const std::string screen = slow_run_on_a_terminal(dir, std::string::npos, status);
  EXPECT_EQ(status, 0) << screen;
  // One drawing or a few, then the erasure of the longest; nothing else.
  const std::regex shape(R"((\rkelvaron: s\.txt: \d{1,3} % of 25000 points)+\r +\r)");
  EXPECT_TRUE(std::regex_match(screen, shape)) << screen;
}

TEST(ProgressRun, AFailureErasesTheLineBeforeItsMessage) {
  TempDir dir;
  write_slow_run_inputs(dir);
  int status = -1;
  // The reader goes after 256 KiB: the next write fails.
  const std::string screen = slow_run_on_a_terminal(dir, 256 << 10, status);
  EXPECT_EQ(status, 1) << screen;
  const std::regex shape(R"((\rkelvaron: s\.txt: \d{1,2} % of 25000 points)+\r +\r Error - Can't write r\.fifo: .*\r\n)");
  EXPECT_TRUE(std::regex_match(screen, shape)) << screen;
}

TEST(ProgressRun, NothingWhenStandardErrorIsNoTerminal) {
  TempDir dir;
  write_slow_run_inputs(dir);
  const int fifo = open(dir.path("r.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  auto run = std::async(std::launch::async, [&dir] { return test::run_kelvaron({"c.cfg"}, dir.dir()); });
  EXPECT_EQ(read_fifo_late(fifo), 24978);
  close(fifo);
  const test::ProcessResult r = run.get();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// A job in the background writes nothing on the terminal, looked at
// before each drawing: with `stty tostop` a drawing would stop it
// (SIGTTOU) after its first second.
TEST(ProgressRun, ABackgroundRunDrawsNothingAndIsNeverStopped) {
  TempDir dir;
  write_slow_run_inputs(dir);
  int status = -1;
  const std::string screen = slow_run_on_a_terminal(dir, std::string::npos, status, true);
  EXPECT_EQ(status, 0) << (status == 2 ? "the run was stopped" : "the run failed");
  EXPECT_EQ(screen, "");
}

// The result written to the terminal that would show the line: the line
// stays away, so the terminal (and whoever captures it, as `ssh -t host
// kelvaron c.cfg > r.res` does) holds the result alone.
TEST(ProgressRun, NothingWhereTheResultGoesToTheSameTerminal) {
  TempDir dir;
  write_slow_run_inputs(dir);
  dir.write("r.cfg", "&cfg\n tseg = 20, fnin = 's.txt', fnout = 'r.res'\n/\n");
  ASSERT_EQ(test::run_kelvaron({"r.cfg"}, dir.dir()).exit_status, 0);
  std::string expected;
  for (const char c : dir.read("r.res")) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const char* name : {"/dev/stdout", "/dev/stderr", "/dev/tty"}) {
    SCOPED_TRACE(name);
    dir.write("c.cfg", std::string("&cfg\n tseg = 20, fnin = 's.txt', fnout = '") + name + "'\n/\n");
    int master = -1;
    const pid_t pid = start_on_a_terminal(dir, master);
    // Unread, the terminal holds the run back for longer than the delay.
    std::this_thread::sleep_for(kHold);
    int status = -1;
    const std::string screen = screen_of(pid, master, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(screen.size(), expected.size());
    EXPECT_TRUE(screen == expected) << screen.substr(0, 200);
  }
}

// A signal that ends the run erases the line first, then ends the process
// as it would have.
TEST(ProgressRun, SignalsEraseTheLineBeforeTheyEndTheRun) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    write_slow_run_inputs(dir);
    const int fifo = open(dir.path("r.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    int master = -1;
    const pid_t pid = start_on_a_terminal(dir, master);
    // Some rows read after the delay: the line is drawn, and the run waits
    // for the reader again.
    read_fifo_late(fifo, 256 << 10);
    std::string screen;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (screen.find("points") == std::string::npos && poll(&p, 1, 10000) == 1) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<std::size_t>(n));
    }
    kill(pid, sig);
    int status = -1, ended_by = 0;
    screen += screen_of(pid, master, status, &ended_by);
    close(fifo);
    EXPECT_EQ(ended_by, sig);
    const std::regex shape(R"((\rkelvaron: s\.txt: \d{1,2} % of 25000 points)+\r +\r)");
    EXPECT_TRUE(std::regex_match(screen, shape)) << screen;
  }
}

}  // namespace
}  // namespace kelvaron
