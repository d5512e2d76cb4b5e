// The readers on several threads against the reader on one: the same pairs
// (bit for bit), the same notes, the same warnings in the same order with
// the same lines, for texts that mix the usual lines with every kind the
// threads leave to the reader itself, handed over in pieces cut at many
// places (a line across a piece's end, a part's end anywhere).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/warnings.h"
#include "common/worker_threads.h"
#include "input/series_file.h"
#include "input/series_reader.h"
#include "input/series_warnings.h"
#include "input/table_reader.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

// The bits of every pair, then the warnings as the driver words them.
struct Read {
  // read_csv does not set this field, so for tables it stays ok on both sides and the comparison
  // rests on the other three.
  SeriesScan scan = SeriesScan::ok;
  std::vector<std::uint32_t> bits;
  std::vector<std::string> warnings;
  std::string notes;  // the notes the warnings do not word
  // Compares the members one after another. The pairs are held as integers, so a NaN equals itself
  // here, which it would not as a float, and 0 differs from -0.
  bool operator==(const Read&) const = default;
};

// Runs to npts and pushes the time, then the value, so pair i lands at elements 2i and 2i + 1. A
// difference in the number of pairs shows as a difference in length.
std::vector<std::uint32_t> bits_of(const SeriesStore& store) {
  std::vector<std::uint32_t> out;
  for (std::int32_t i = 0; i < store.npts; ++i) {
    out.push_back(std::bit_cast<std::uint32_t>(store.t[static_cast<std::size_t>(i)]));
    out.push_back(std::bit_cast<std::uint32_t>(store.x[static_cast<std::size_t>(i)]));
  }
  return out;
}

// Joins the notes in a fixed order, separated by blanks. The two texts stand in brackets so that
// an empty one, or one with blanks in it, still reads as a field of its own in a failure message.
std::string other_notes(const SeriesNotes& n) {
  return std::to_string(n.first_nan_time_point) + " " + std::to_string(n.first_nan_time_line) + " " +
         std::to_string(n.first_fall_point) + " " + std::to_string(n.first_fall_line) + " " +
         std::to_string(n.fall_count) + " " + std::to_string(n.erased_line) + " [" + n.erased_text + "] [" +
         n.erased_first_text + "] " + std::to_string(static_cast<int>(n.hint)) + " " + std::to_string(n.bare_cr);
}

// Makes a fresh store and scanner, feeds the text in pieces and gathers what can be compared. The
// settings come before the first feed, because they govern how the bytes are read.
Read read_free(const std::string& text, int threads, std::size_t piece, bool decimal_comma = false,
               std::int32_t max_pairs = kMaxPairs) {
  SeriesStore store;
  SeriesScanner scanner(store, max_pairs);
  if (decimal_comma) scanner.use_decimal_comma();
  scanner.expect_bytes(text.size());
  scanner.use_threads(threads, 0);
  // A piece of 0 means the whole text. One more than the size keeps the step above zero even for
  // an empty text; a step of 0 would never end the loop. The last piece may be shorter: substr
  // stops at the end of the text.
  if (piece == 0) piece = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += piece) scanner.feed(std::string_view(text).substr(at, piece));
  Read r;
  // finish comes before the store, the notes and the warnings are read: a last line without its
  // end is complete only once the reader knows that no more bytes follow.
  r.scan = scanner.finish();
  r.bits = bits_of(store);
  Warnings w;
  series_warnings("s.txt", scanner.notes(), store.npts, w);
  for (const Warning& x : w) r.warnings.push_back(warning_line(x));
  r.notes = other_notes(scanner.notes());
  return r;
}

// The table counterpart of read_free. Here scan_table does the cutting and is handed the piece
// size and the thread count directly.
Read read_csv(const std::string& text, const TableOptions& options, int threads, std::size_t piece) {
  SeriesStore store;
  TableNotes notes;
  std::optional<TableProblem> problem;
  scan_table(text, options, store, notes, problem, piece, threads);
  Read r;
  r.bits = bits_of(store);
  Warnings w;
  table_warnings("s.csv", notes, w);
  for (const Warning& x : w) r.warnings.push_back(warning_line(x));
  // A problem is appended as one more line with its kind, place and wording, so that two reads
  // that stop differently compare as different.
  if (problem) {
    r.warnings.push_back("problem " + std::to_string(static_cast<int>(problem->kind)) + " line " +
                         std::to_string(problem->line) + " column " + std::to_string(problem->column) + ": " +
                         problem->message);
  }
  r.notes = other_notes(notes.series) + " " + std::to_string(notes.header_row);
  return r;
}

// The usual lines of a record, `n` of them from line `from`, with a value
// now and then that single precision stores as the first value (1.5).
std::string usual_lines(int n, int from, const char* sep = " ", const char* eol = "\n") {
  // The seed depends on the arguments alone, so the same call gives the same text on each run,
  // while blocks of other lengths or starts differ: 300 lines from 1 use the seed 9301.
  std::mt19937 rng(static_cast<unsigned>(n * 31 + from));
  std::string s;
  for (int i = 0; i < n; ++i) {
    const int k = from + i;
    // The whole part is the line's own number, so the times rise within a block whatever the
    // random decimals are: 5.99 is followed by at least 6.0.
    s += std::to_string(k) + "." + std::to_string(rng() % 100) + sep;
    // Floats near 1.5 lie 2^-23, about 1.2e-7, apart, so 1.50000001 rounds to exactly 1.5. About
    // one line in 97 gets it.
    if (rng() % 97 == 0) {
      s += "1.50000001";
    } else {
      s += std::to_string(rng() % 9) + "." + std::to_string(rng() % 1000);
    }
    s += eol;
  }
  return s;
}

// The pieces every text is cut into: whole, and cuts at many places.
const std::size_t kPieces[] = {0, 1, 7, 64, 333, 1000, 4096};

// Each text is read once on one thread as the reference, then with seven cuts on two and on four
// threads: fourteen comparisons a case.
TEST(ThreadedRead, FreeFormatAsOnOneThread) {
  const std::string body = usual_lines(300, 1);
  struct Case {
    const char* name;
    std::string text;
    bool decimal_comma = false;
  };
  // Two cases depend on their sizes. The long line has over 5000 characters, more than the largest
  // cut of 4096, so each cut but the whole text splits it. In the falling times, 1e39 and -1e39
  // lie beyond the largest float, about 3.4e38.
  const std::vector<Case> cases = {
      {"usual lines", "1 1.5\n" + body},
      {"CR LF line ends", "1 1.5\r\n" + usual_lines(300, 1, " ", "\r\n")},
      {"comment header and byte-order mark", "\xEF\xBB\xBF# a core\n# age value\n1 1.5\n" + body},
      {"blank lines", "1 1.5\n" + usual_lines(100, 1) + "\n\n   \n" + usual_lines(100, 200) + "\t\n"},
      {"one-number lines",
       "1 1.5\n" + usual_lines(100, 1) + "150\n2.5\n" + usual_lines(50, 151) + "7\n8\n9 9\n" + usual_lines(50, 300)},
      {"extra numbers",
       "1 1.5\n" + usual_lines(100, 1) + "101 1,5\n" + usual_lines(60, 102) + "163 2 3\n" + usual_lines(60, 164)},
      {"repeat forms and nulls",
       "1 1.5\n" + usual_lines(80, 1) + "2*4\n" + ",\n" + "1,,\n" + "90 3 /\n" + usual_lines(80, 100)},
      {"falling times",
       "1 1.5\n" + usual_lines(100, 1) + "50 2\n" + usual_lines(100, 60) + "1e39 2\n-1e39 3\n" + usual_lines(10, 200)},
      {"data end at a word", "1 1.5\n" + usual_lines(150, 1) + "NA 3\n" + usual_lines(100, 152) + "\n"},
      {"data end at a late # line", "1 1.5\n" + usual_lines(150, 1) + "# later\n" + usual_lines(10, 152)},
      {"last line without its end", "1 1.5\n" + body + "400 2.25"},
      {"last number dropped", "1 1.5\n" + body + "400"},
      {"NaN values first", "1 NaN\n2 nan\n" + body},
      {"NaN and Inf times",
       "1 1.5\n" + usual_lines(100, 1) + "NaN 2\n" + usual_lines(50, 102) + "Inf 3\n" + usual_lines(50, 160)},
      {"a long line", "1 1.5\n" + usual_lines(100, 1) + std::string(5000, ' ') + "101 2\n" + usual_lines(100, 102)},
      {"decimal commas", "1 1,5\n2,25;3,5\n3 ; 4,75\n5 6,1;7\n8,0 9\n", true},
  };
  for (const Case& c : cases) {
    // The reference is fed whole, so a difference below can come from the threads as well as from
    // the cutting; the trace names both.
    const Read one = read_free(c.text, 1, 0, c.decimal_comma);
    for (std::size_t piece : kPieces) {
      for (int threads : {2, 4}) {
        SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + ", " + std::to_string(threads) +
                     " threads");
        EXPECT_EQ(read_free(c.text, threads, piece, c.decimal_comma), one);
      }
    }
  }
}

// Every kind of line the threads leave to the reader, at random among the
// usual ones: the counts of the warnings' "more lines like it" run high.
TEST(ThreadedRead, FreeFormatManyOddLines) {
  // A fixed seed, drawn from across all rounds: a failing round can be repeated only by running
  // the rounds before it too.
  std::mt19937 rng(2027);
  const std::vector<std::string> odd = {"5\n",        "1 2 3\n",        "4,5,6\n",   "2*7\n", "\n", "1.50000001 1.5\n",
                                        "  8\t9  \n", "3 4 ! remark\n", "10 11\r\n", "12,\n"};
  for (int round = 0; round < 20; ++round) {
    std::string text = "# header\n0 1.5\n";
    for (int i = 0; i < 400; ++i) {
      // About one line in five is odd, some 80 of the 400. The second draw, which picks the odd
      // line, happens only when the first one asks for it.
      text += rng() % 5 == 0 ? odd[rng() % odd.size()] : usual_lines(1, i);
    }
    // Every third round ends in a line of words with two more pairs after it, and rounds 1, 5, 9,
    // 13 and 17 lose their last line end. Round 9 has both, so its text ends in an unfinished "3
    // 4".
    if (round % 3 == 0) text += "stop here\n1 2\n3 4\n";
    if (round % 4 == 1) text.pop_back();
    const Read one = read_free(text, 1, 0);
    // Without a warning in the reference, the comparisons would say nothing about the order and
    // the lines of the warnings.
    EXPECT_FALSE(one.warnings.empty());
    for (std::size_t piece : {std::size_t{0}, std::size_t{5}, std::size_t{211}}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(read_free(text, 4, piece), one);
    }
  }
}

TEST(ThreadedRead, FreeFormatFullStoreAsOnOneThread) {
  const std::string text = "1 1.5\n" + usual_lines(500, 1);
  // The text holds 501 pairs, the first line and 500 more. The limits fill the store at the first
  // pair, early, in the middle and exactly at the last pair; 502 leaves one place free.
  for (std::int32_t cap : {1, 10, 250, 501, 502}) {
    const Read one = read_free(text, 1, 0, false, cap);
    for (std::size_t piece : {std::size_t{0}, std::size_t{100}}) {
      SCOPED_TRACE("at most " + std::to_string(cap) + " pairs, pieces of " + std::to_string(piece));
      EXPECT_EQ(read_free(text, 4, piece, false, cap), one);
    }
  }
}

TEST(ThreadedRead, TablesAsOnOneThread) {
  TableOptions csv;
  csv.format = SeriesFormat::csv;
  TableOptions tsv;
  tsv.format = SeriesFormat::tsv;
  // Takes the time from column 3 and the value from column 1, so the two are neither adjacent nor
  // in the usual order. In that case's text the usual lines and "7,8" have two fields and so no
  // third column.
  TableOptions wide = csv;
  wide.tcol = {3, {}};
  wide.xcol = {1, {}};
  wide.tcol_given = wide.xcol_given = true;
  // Names -999 as a missing value and keeps such rows; the case that uses it puts the token once
  // in the value column and once in the time column.
  TableOptions keep = csv;
  keep.keep_na = true;
  keep.missing = {"-999"};
  struct Case {
    const char* name;
    std::string text;
    TableOptions options;
  };
  const std::vector<Case> cases = {
      {"csv with a header row", "age,d18O\n" + usual_lines(300, 1, ","), csv},
      {"tsv, CR LF", "age\td18O\r\n" + usual_lines(300, 1, "\t", "\r\n"), tsv},
      {"comments and blank lines",
       "# core\n\nage,v\n" + usual_lines(100, 1, ",") + "\n  \n" + usual_lines(100, 200, ","), csv},
      {"missing values and quotes",
       "a,b\n" + usual_lines(100, 1, ",") + "101,\n,3\n102,NA\n\"103\",\"4\"\n104,\"a\nb\"\n" +
           usual_lines(100, 105, ","),
       csv},
      {"missing tokens kept", "a,b\n" + usual_lines(100, 1, ",") + "101,-999\n-999,2\n" + usual_lines(100, 102, ","),
       keep},
      {"third column chosen", "x,y,t\n1,2,3\n4,5,6\n" + usual_lines(50, 1, ",") + "7,8\n" + usual_lines(50, 60, ","),
       wide},
      {"falling times", "a,b\n" + usual_lines(100, 1, ",") + "5,1\n" + usual_lines(100, 6, ","), csv},
      {"a bad field late", "a,b\n" + usual_lines(200, 1, ",") + "201,x\n" + usual_lines(50, 202, ","), csv},
      {"last line without its end", "a,b\n" + usual_lines(200, 1, ",") + "201,3", csv},
      {"no header row", usual_lines(200, 1, "\t"), tsv},
  };
  for (const Case& c : cases) {
    const Read one = read_csv(c.text, c.options, 1, 0);
    for (std::size_t piece : kPieces) {
      for (int threads : {2, 4}) {
        SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + ", " + std::to_string(threads) +
                     " threads");
        EXPECT_EQ(read_csv(c.text, c.options, threads, piece), one);
      }
    }
  }
}

// The file readers: a file above the size read on one thread, with the
// thread count from KELVARON_THREADS.
TEST(ThreadedRead, LargeFileAsOnOneThread) {
  const test::TempDir dir;
  const std::string text = "# a large record\n0 1.5\n" + usual_lines(150000, 1) + "7\n" + usual_lines(150000, 150002) +
                           "1 2 3\n" + usual_lines(100000, 300003);
  // A text at or below this size would not be the large file the test is about, so the test stops
  // here rather than pass without trying the threads.
  ASSERT_GT(text.size(), kThreadedReadBytes);
  const std::string name = dir.write("large.txt", text);
  const char* const before = std::getenv("KELVARON_THREADS");
  // Copied before the first setenv, which may change or free the storage that the pointer refers
  // to. Afterwards the pointer serves only to tell a variable that was unset from one that was
  // empty.
  const std::string saved = before != nullptr ? before : "";
  // Sets the variable, then reads the file into a fresh store, so each call takes its own thread
  // count. It returns the pairs and the worded warnings.
  const auto read = [&](const char* threads) {
    setenv("KELVARON_THREADS", threads, 1);
    SeriesStore store;
    SeriesNotes notes;
    EXPECT_FALSE(read_series_file(name, store, notes).has_value());
    Warnings w;
    series_warnings(name, notes, store.npts, w);
    std::vector<std::string> lines;
    for (const Warning& x : w) lines.push_back(warning_line(x));
    return std::make_pair(bits_of(store), lines);
  };
  const auto one = read("1");
  EXPECT_EQ(one.second.size(), 2u);
  EXPECT_EQ(read("4"), one);
  EXPECT_EQ(read("3"), one);
  // Restores the environment, which all tests in the process share; an unset variable is removed
  // again instead of being left empty.
  if (before != nullptr) {
    setenv("KELVARON_THREADS", saved.c_str(), 1);
  } else {
    unsetenv("KELVARON_THREADS");
  }
}

TEST(ThreadedRead, ThreadCountFromTheEnvironment) {
  const char* const before = std::getenv("KELVARON_THREADS");
  const std::string saved = before != nullptr ? before : "";
  unsetenv("KELVARON_THREADS");
  // The count with the variable unset, which is also what the refused values below must give.
  const int machine = worker_threads();
  EXPECT_GE(machine, 1);
  // Only a whole number in range is taken, and leading zeros do not matter: 007 is 7. A value that
  // is too large is not cut down to a limit but ignored, like 0, a negative number, a word,
  // trailing letters or an empty text.
  const std::pair<const char*, int> cases[] = {
      {"1", 1},         {"3", 3},        {"007", 7},    {"100000", machine}, {"0", machine}, {"-2", machine},
      {"two", machine}, {"4x", machine}, {"", machine},
  };
  for (const auto& [text, want] : cases) {
    setenv("KELVARON_THREADS", text, 1);
    EXPECT_EQ(worker_threads(), want) << "KELVARON_THREADS='" << text << "'";
  }
  if (before != nullptr) {
    setenv("KELVARON_THREADS", saved.c_str(), 1);
  } else {
    unsetenv("KELVARON_THREADS");
  }
}

}  // namespace
}  // namespace kelvaron
