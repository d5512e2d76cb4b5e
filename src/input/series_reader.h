// The series file: comment lines starting with "#" in column 1 at the top,
// then pairs (time or age, value) read by free-format reads, one read per
// pair, each starting on a new line.
//
// Free format: values are separated by blanks, tabs, line ends, or one comma
// with optional blanks around it.  A line holding one number takes the
// second from the next line that holds one; whatever follows the second
// number on its line is ignored.  Numbers: optional sign, digits with an
// optional point, optional exponent with E or D; also NaN, Inf and Infinity
// in any case with an optional sign.  A repeat form r*v stands for r copies
// of v (r* for r null values); a null value (nothing between two commas)
// leaves its number 0.0; "/" ends the read, leaving the numbers not yet read
// 0.0.  A line ending in CR LF is read like one ending in LF; a CR anywhere
// else is an ordinary character.  With decimal commas (use_decimal_comma) a
// semicolon takes the comma's part in all of this, and the comma is the
// decimal mark.
//
// The data end at the end of the file or at the first read that meets a
// token that is not a number (a "#" line after the data has started is such
// a token); the pair being read then is not counted.  These rules decide the
// pairs; what they do quietly to a file that probably meant something else
// (data ending early, one-number lines, extra numbers, a dropped last
// number) the scanner notes, and series_warnings (input/series_warnings.h)
// says.
//
// The file is read in pieces, never held whole: the scanner takes any
// cutting of the text and gives the same pairs and notes for each, and holds
// any number of pairs.  The plain lines of a large piece may be read on
// several threads (input/plain_runs.h), with the same pairs and notes.  The
// caller reads the file and reports the refusals (input/series_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "common/series_notes.h"
#include "input/plain_runs.h"
#include "input/real_number.h"
#include "input/spread_watch.h"

namespace kelvaron {

enum class SeriesScan {
  ok,
  eof_in_header,  // the file ended inside the comment header (or is empty)
  too_many_pairs, // more pairs than the store can count (kMaxPairs)
};

// The most pairs a series may hold: its points and window sizes are counted
// in 32 bits.  A 16 GiB file of four-byte lines would hold twice as many.
inline constexpr std::int32_t kMaxPairs = 2147483647;

// A text smaller than this is read on one thread: the threads would cost
// more than they save.
inline constexpr std::uint64_t kThreadedReadBytes = std::uint64_t{4} << 20;
// The pieces a file read on several threads is best handed over in: large
// enough that waking the threads costs little against their work, small
// enough to add little to the memory of a run.
inline constexpr std::size_t kThreadedPieceBytes = std::size_t{2} << 20;

// The free-format scan, fed the file's text in pieces of any size.
class SeriesScanner {
 public:
  // Empties `store`, which then receives the pairs, at most max_pairs of
  // them (a smaller cap serves the tests); the text after the last pair it
  // can take is not read, and finish() says so.
  explicit SeriesScanner(SeriesStore& store, std::int32_t max_pairs = kMaxPairs);

  // Numbers with a decimal comma (3,14): a semicolon then takes the comma's
  // part as a separator, and a point is no part of a number.  Before the
  // first piece.
  void use_decimal_comma();
  // The size of the whole text, when known: the store then takes room for
  // the pairs it will likely hold once the first few thousand are read.
  void expect_bytes(std::uint64_t total) { expected_bytes_ = total; }
  // Up to `threads` threads for the pieces of a text whose expected size
  // (expect_bytes) is at least `min_bytes`.  Before the first piece.
  void use_threads(int threads, std::uint64_t min_bytes = kThreadedReadBytes) {
    threads_ = threads;
    threaded_bytes_ = min_bytes;
  }
  // The next piece of the file's text.
  void feed(std::string_view piece);
  // The end of the file.
  SeriesScan finish();

  const SeriesNotes& notes() const { return notes_; }

 private:
  enum class Mode { header, data, stopped };

  void feed_lines(std::string_view piece);
  void feed_threaded(std::string_view lines);
  void take_run(std::string_view lines, const PlainRuns& part, const PlainRuns::Run& run, bool watching);
  void take_line_piece(std::string_view s, bool line_ends);
  void read_data(std::string_view s);
  void check_extra(std::string_view s, std::size_t i);
  void complete_pair();
  void stop(std::string_view s, std::string_view token);
  void end_line();
  void cut_long_line();
  bool at_plain_line_start() const {
    return mode_ == Mode::data && !in_line_ && item_ == 0 && !pending_comma_ && started_;
  }
  bool plain_line(std::string_view s);
  template <char List, char Point>
  bool plain_line_with(std::string_view s);
  bool plain_pair(std::string_view s, float& t, float& x, std::string_view& x_text) const;
  void note_time(float t, std::int64_t point, std::int64_t line);

  bool full() const { return store_.npts >= max_pairs_; }
  bool separates(char c) const { return c == ' ' || c == '\t' || c == list_ || c == '/'; }
  const char* decimal(const char* first, const char* last, float& out) const {
    return point_ == '.' ? scan_decimal(first, last, out) : scan_decimal_comma(first, last, out);
  }

  SeriesStore& store_;
  std::int32_t max_pairs_;
  bool too_many_ = false;  // a pair came after the store was full
  SeriesNotes notes_;
  char list_ = ',';   // the separator beside blanks, and the one a null value stands between
  char point_ = '.';  // the decimal mark
  SpreadWatch spread_;
  std::string pending_;      // the part of a line not yet taken
  std::size_t unsplit_ = 0;  // pending_ holds no separator before this
  bool started_ = false;     // the byte-order mark has been looked for
  Mode mode_ = Mode::header;
  std::int64_t line_ = 1;
  bool in_line_ = false;     // a first piece of this line has been taken
  bool skip_line_ = false;   // the rest of this line is not read
  bool after_pair_ = false;  // looking for a number after a pair on its line
  bool line_nonblank_ = false;
  bool saw_header_ = false;
  int item_ = 0;  // values of the open pair read so far
  float value_[2] = {0.0f, 0.0f};
  bool pending_comma_ = false;  // one comma may still separate the values
  std::int64_t pair_line_ = 0;  // line of the open pair's first value
  std::int64_t open_line_ = 0;  // line that ended with the pair open
  std::uint64_t expected_bytes_ = 0;
  float last_time_ = std::numeric_limits<float>::quiet_NaN();  // the time of the last pair
  std::uint64_t taken_bytes_ = 0;  // the text of the lines (and parts) taken so far
  int threads_ = 1;
  std::uint64_t threaded_bytes_ = kThreadedReadBytes;
  std::unique_ptr<PlainRunReader> runs_;  // kept for the next piece: its threads, and its room already touched
};

// scan_series over the whole text, handed to the scanner in pieces of
// `piece` bytes (the whole at once when 0), on up to `threads` threads
// whatever its size.
SeriesScan scan_series(std::string_view text, SeriesStore& store, SeriesNotes* notes = nullptr, std::size_t piece = 0,
                       int threads = 1);

}  // namespace kelvaron
