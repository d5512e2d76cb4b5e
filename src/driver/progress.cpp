#include "driver/progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelvaron {

namespace {

// The one line that exists, for clear_progress_line and the signals.
std::atomic<ProgressLine*> current{nullptr};

// Columns of the terminal on fd; 80 when it does not say.
std::size_t terminal_width(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// Whether writing on `a` shows on the terminal `b` is: the same file, the
// same device, or the controlling terminal by its general name /dev/tty
// (the line is drawn only on the controlling terminal).
bool same_terminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (!S_ISCHR(sa.st_mode) || !S_ISCHR(sb.st_mode)) return false;
  return sa.st_rdev == sb.st_rdev || sa.st_rdev == makedev(5, 0);
}

// Holds SIGTTOU back while the line is written: a run moved to the
// background between the look at the foreground and the write is then
// not stopped (with `stty tostop`) for one line.
class TtouHeld {
 public:
  TtouHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~TtouHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  TtouHeld(const TtouHeld&) = delete;
  TtouHeld& operator=(const TtouHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

ProgressLine::ProgressLine(int fd, std::string_view name, std::int64_t points, ProgressClock::time_point start)
    : fd_(fd), terminal_(::isatty(fd) == 1), points_(points), start_(start) {
  for (char c : name) name_ += (c >= 32 && c < 127) ? c : '?';
  if (terminal_) current.store(this);
}

ProgressLine::~ProgressLine() {
  clear();
  ProgressLine* self = this;
  current.compare_exchange_strong(self, nullptr);
}

void ProgressLine::count_points(std::int64_t points) { points_ = points; }

void ProgressLine::keep_off(int result_fd) {
  if (!terminal_ || result_fd < 0 || !same_terminal(result_fd, fd_)) return;
  clear();
  terminal_ = false;
}

bool ProgressLine::in_foreground() const {
  const pid_t group = ::tcgetpgrp(fd_);
  return group != -1 && group == ::getpgrp();
}

void ProgressLine::update(std::int64_t done, std::int64_t total, ProgressClock::time_point now) {
  if (!terminal_ || total <= 0 || now - start_ < kProgressDelay) return;
  if (shown_ != 0 && now - drawn_at_ < kProgressInterval) return;
  if (!in_foreground()) return;
  drawn_at_ = now;
  const std::int64_t percent = done >= total ? 100 : done * 100 / total;
  const std::string share = std::to_string(percent) + " %";
  // Before the points are counted, the share of the file read.
  const std::string count = points_ > 0 ? share + " of " + std::to_string(points_) : share + " of the file";
  const std::string unit = points_ > 0 ? " points" : " read";
  const std::string head = "kelvaron: ";
  const std::string tail = ": " + count + unit;
  // The text stays short of the last column, where some terminals wrap.
  const std::size_t room = terminal_width(fd_) - 1;
  std::string text;
  if (head.size() + name_.size() + tail.size() <= room) {
    text = head + name_ + tail;
  } else if (const std::size_t fixed = head.size() + 3 + tail.size(); room > fixed) {
    // The end of a path says most about it.
    const std::size_t keep = std::min(room - fixed, name_.size());
    text = head + "..." + name_.substr(name_.size() - keep) + tail;
  } else {
    // Shorter forms, never a number cut.
    for (const std::string& form : {head + count + unit, count + unit, count, share}) {
      if (form.size() <= room) {
        text = form;
        break;
      }
    }
  }
  // Blanks over the rest of a longer line before (the terminal's width may
  // have changed).
  if (text.size() < shown_) text.append(shown_ - text.size(), ' ');
  if (text.empty()) return;
  shown_ = text.size();
  const TtouHeld held;
  put("\r");
  put(text);
}

void ProgressLine::clear() {
  if (shown_ == 0 || !in_foreground()) return;
  const TtouHeld held;
  erase();
  shown_ = 0;
}

void ProgressLine::erase() const {
  // Without allocating: a run that has run out of memory, or a signal
  // handler, erases it too.
  static constexpr std::string_view kBlanks = "                                                                ";
  put("\r");
  for (std::size_t left = shown_; left > 0;) {
    const std::size_t n = std::min(left, kBlanks.size());
    put(kBlanks.substr(0, n));
    left -= n;
  }
  put("\r");
}

void ProgressLine::put(std::string_view text) const {
  // Straight to the descriptor: the line must be on the screen now, and
  // failed writes are of no consequence to the run.
  std::size_t off = 0;
  while (off < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

void clear_progress_line() {
  if (ProgressLine* const line = current.load()) line->clear();
}

void erase_progress_line_at_signal() {
  const int saved = errno;
  ProgressLine* const line = current.load();
  // The handler holds SIGTTOU back itself (output/replace_file.cpp).
  if (line != nullptr && line->shown_ != 0 && line->in_foreground()) line->erase();
  errno = saved;
}

}  // namespace kelvaron
