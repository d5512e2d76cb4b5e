// Watches the values as a reader stores them for two texts of different
// numbers that single precision stores alike: the first value read, and a
// later one equal to it once stored.  Whether every value is stored alike
// (so that the whole spread is lost) is for the check after the read
// (stats/precision_checks.h); the watch only keeps the evidence, which the
// stored values no longer hold.
//
// The cost on the usual path is one comparison: the texts are looked at
// only for a value equal to the first one.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "common/series_notes.h"

namespace kelvaron {

class SpreadWatch {
 public:
  void use_decimal_comma() { point_ = ','; }

  // A value stored as `x` from `text` on `line`.
  void see(float x, std::string_view text, std::int64_t line) {
    // first_ is NaN until the first value: one comparison decides.
    if (x == first_ || !started_) [[unlikely]] look(x, text, line);
  }

  // Whether see(x, ...) would look at the text at all.
  bool may_take(float x) const { return found_line_ == 0 && (x == first_ || !started_); }
  // Started and nothing found yet: the one state in which would_find says
  // what see would do.
  bool looking() const { return started_ && found_line_ == 0; }
  // Whether see(x, text, ...) would take this value as the evidence, when
  // looking(); for reading on other threads.
  bool would_find(float x, std::string_view text) const { return x == first_ && differs(text); }

  // Into `notes`: the evidence, where there is some.
  void note(SeriesNotes& notes) const;

 private:
  void look(float x, std::string_view text, std::int64_t line);
  bool differs(std::string_view text) const;

  bool started_ = false;
  float first_ = std::numeric_limits<float>::quiet_NaN();
  std::string first_text_;
  char point_ = '.';
  std::int64_t found_line_ = 0;
  std::string found_text_;
};

}  // namespace kelvaron
