// The progress line of a long run, on a terminal only:
//
//   kelvaron: core.txt: 45 % of the file read
//   kelvaron: core.txt: 45 % of 10000000 points
//
// first while the series is read, then while its windows are computed and
// written.
// It appears once the run has lasted kProgressDelay, is rewritten in place
// (a carriage return, the new text, blanks over what is left of the old) at
// most every kProgressInterval, and is erased (blanks, a carriage return)
// by clear() before the program writes anything else or ends, and by the
// signals that end the process (erase_progress_line_at_signal).
//
// Drawn only where it can harm nothing: the descriptor is a terminal, the
// process is in that terminal's foreground process group (looked at before
// each drawing, so that a run sent to the background, with `stty tostop`
// or without, writes nothing there and is never stopped by SIGTTOU), and
// the result file is not written to the same terminal (keep_off), where
// the line would land among its rows.  So pipes, files and CI logs never
// see it.  Bytes of the name outside printable ASCII are shown as "?", so
// that a name cannot send control sequences to the terminal.  A line wider
// than the terminal loses the start of the name, then the name, the
// program's name and the word "points", in that order; the numbers are
// always written whole, or not at all.
#pragma once

#include <atomic>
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
  // A line about `name`, a series of `points` points (0: not yet known), for a run begun at
  // `start`, drawn on `fd` when that is a terminal.
  ProgressLine(int fd, std::string_view name, std::int64_t points, ProgressClock::time_point start);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The series holds `points` points: from now on the line counts them
  // ("45 % of 10000000 points"); before, with 0, it shows the share of the
  // file read ("45 % of the file read").
  void count_points(std::int64_t points);

  // The result is written to `result_fd` (-1: not known): where that is
  // the line's terminal, the line is never drawn.
  void keep_off(int result_fd);

  // done of total (total > 0) of the work is done at `now`; draws when one
  // is due.
  void update(std::int64_t done, std::int64_t total, ProgressClock::time_point now = ProgressClock::now());

  // Erases the line if it is shown; it may be drawn again by update.
  void clear();

 private:
  friend void erase_progress_line_at_signal();
  bool in_foreground() const;
  void put(std::string_view text) const;
  void erase() const;

  int fd_;
  bool terminal_;
  std::string name_;
  std::int64_t points_;
  ProgressClock::time_point start_;
  ProgressClock::time_point drawn_at_{};
  // Characters of the line that may be on the screen; set before a drawing
  // begins, so that a signal's erasure covers a drawing cut short.
  std::atomic<std::size_t> shown_{0};
};

// Erases the line of the ProgressLine that exists, if one does and is
// shown: for the failure paths, before their message.
void clear_progress_line();

// The same from a signal handler (async-signal-safe), where the line is on
// a terminal of which the process is in the foreground.
void erase_progress_line_at_signal();

}  // namespace kelvaron
