#include "driver/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelvaron {

namespace {

// The one line that exists, for clear_progress_line.
ProgressLine* current = nullptr;

// Columns of the terminal on fd; 80 when it does not say.
std::size_t terminal_width(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

ProgressLine::ProgressLine(int fd, std::string_view name, std::int64_t points, ProgressClock::time_point start)
    : fd_(fd), terminal_(::isatty(fd) == 1), points_(points), start_(start) {
  for (char c : name) name_ += (c >= 32 && c < 127) ? c : '?';
  if (terminal_) current = this;
}

ProgressLine::~ProgressLine() {
  clear();
  if (current == this) current = nullptr;
}

void ProgressLine::update(std::int64_t done, std::int64_t total, ProgressClock::time_point now) {
  if (!terminal_ || total <= 0 || now - start_ < kProgressDelay) return;
  if (shown_ != 0 && now - drawn_at_ < kProgressInterval) return;
  drawn_at_ = now;
  const std::int64_t percent = done >= total ? 100 : done * 100 / total;
  const std::string tail = ": " + std::to_string(percent) + " % of " + std::to_string(points_) + " points";
  const std::string head = "kelvaron: ";
  // The text stays short of the last column, where some terminals wrap.
  const std::size_t room = terminal_width(fd_) - 1;
  std::string text = head;
  if (head.size() + name_.size() + tail.size() <= room) {
    text += name_;
  } else {
    // The end of a path says most about it.
    const std::size_t fixed = head.size() + tail.size() + 3;
    const std::size_t keep = std::min(room > fixed ? room - fixed : 0, name_.size());
    text += "...";
    text.append(name_, name_.size() - keep, keep);
  }
  text += tail;
  if (text.size() > room) text.resize(room);
  // Blanks over the rest of a longer line before (the terminal's width may
  // have changed).
  if (text.size() < shown_) text.append(shown_ - text.size(), ' ');
  shown_ = text.size();
  put("\r");
  put(text);
}

void ProgressLine::clear() {
  if (shown_ == 0) return;
  // Without allocating: a run that has run out of memory erases it too.
  static constexpr std::string_view kBlanks = "                                                                ";
  put("\r");
  for (std::size_t left = shown_; left > 0;) {
    const std::size_t n = std::min(left, kBlanks.size());
    put(kBlanks.substr(0, n));
    left -= n;
  }
  put("\r");
  shown_ = 0;
}

void ProgressLine::put(std::string_view text) {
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
  if (current != nullptr) current->clear();
}

}  // namespace kelvaron
