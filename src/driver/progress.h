// The progress line of a long run, on a terminal only:
//
//   kelvaron: core.txt: 45 % of 10000000 points
//
// It appears once the run has lasted kProgressDelay, is rewritten in place
// (a carriage return, the new text, blanks over what is left of the old) at
// most every kProgressInterval, and is erased (blanks, a carriage return)
// by clear() before the program writes anything else or ends.  Nothing at
// all is written when the descriptor is not a terminal, so pipes, files and
// CI logs never see it.  Bytes of the name outside printable ASCII are
// shown as "?", so that a name cannot send control sequences to the
// terminal; a line wider than the terminal loses the start of the name.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaron {

using ProgressClock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kProgressDelay{1000};
constexpr std::chrono::milliseconds kProgressInterval{250};

class ProgressLine {
 public:
  // A line about `name`, a series of `points` points, for a run begun at
  // `start`, drawn on `fd` when that is a terminal.
  ProgressLine(int fd, std::string_view name, std::int64_t points, ProgressClock::time_point start);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // done of total (total > 0) of the work is done at `now`; draws when one
  // is due.
  void update(std::int64_t done, std::int64_t total, ProgressClock::time_point now = ProgressClock::now());

  // Erases the line if it is shown; it may be drawn again by update.
  void clear();

 private:
  void put(std::string_view text);

  int fd_;
  bool terminal_;
  std::string name_;
  std::int64_t points_;
  ProgressClock::time_point start_;
  ProgressClock::time_point drawn_at_{};
  std::size_t shown_ = 0;  // characters of the line now on the screen
};

// Erases the line of the ProgressLine that exists, if one does and is
// shown: for the failure paths, before their message.
void clear_progress_line();

}  // namespace kelvaron
