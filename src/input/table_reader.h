// The table layouts of the series file, chosen by the key format:
//
//   csv      fields separated by commas (by semicolons with decimal = ','),
//            quoted as RFC 4180 has it ("a ""b""", line ends inside quotes)
//   tsv      fields separated by tabs, quoted alike
//   noaa     the NOAA WDS-Paleo template: "#" metadata lines, among them a
//            "## name<TAB>what,material,error,unit,..." line per variable
//            and a "Missing_Value:" (or "Missing_Values:") tag, then a
//            tab-separated table
//   pangaea  a PANGAEA tab file: a "/* DATA DESCRIPTION: ... */" metaheader,
//            then a tab-separated table whose headers read "Name [unit]"
//   auto     one of the four, told from the file's first lines
//
// Each may start with a byte-order mark; lines end in LF or CR LF; blank
// lines are skipped anywhere.  Before the table, "#" lines are comments
// (csv, tsv) or the metadata (noaa).  The table's first line is its header
// row, the names of the columns, unless every field of it is a number or a
// missing value: then the table has no header row and its columns have no
// names.  The time and value columns are chosen by tcol and xcol (number or
// name; a name matches a header case-blind, whole or without its "[unit]").
//
// In the chosen columns a field, less its surrounding blanks, is a number
// as the free format reads one (input/real_number.h, the same value for the
// same text; with decimal = ',' the mark is a comma), or a missing value:
// empty, NA, NaN or N/A in any case, the NOAA file's tag, or a token of the
// key missing, each matched whole.  A pair whose time is missing is left
// out; one whose value alone is missing is left out too, or kept with a NaN
// value (na = 'keep').  Any other field ends the read with an error naming
// its line and column.  The other columns are not read; a line holding
// fewer fields than a chosen column has that field missing.
//
// Like the free format's scanner, the table's takes the file in pieces of
// any size and holds one line (or one record of quoted line ends) at a
// time, and may read the plain rows of a large piece on several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "common/series_notes.h"
#include "input/plain_runs.h"
#include "input/series_reader.h"
#include "input/spread_watch.h"

namespace kelvaron {

enum class SeriesFormat { free, csv, tsv, noaa, pangaea, automatic };

// The format named `name` (the key's value, in any case), or nullopt.
std::optional<SeriesFormat> series_format(std::string_view name);
// As the key writes it: "free", "csv", ..., "auto".
std::string_view format_name(SeriesFormat format);

struct TableOptions {
  std::string file;                         // the series file, as messages name it
  SeriesFormat format = SeriesFormat::csv;  // any but free
  char decimal = '.';
  ColumnRef tcol{1, {}};
  ColumnRef xcol{2, {}};
  bool tcol_given = false;  // a table of more than two columns needs both
  bool xcol_given = false;
  std::vector<std::string> missing;  // further tokens
  bool keep_na = false;
};

struct TableColumn {
  std::string header;  // as the header row writes it, less surrounding blanks
  std::string name;    // the header without its "[unit]"
  std::string unit;    // from the header's "[unit]" or the NOAA "##" line
  // "name [unit]", or the name alone.
  std::string label() const;
};

// What stopped the read of a table.
struct TableProblem {
  enum class Kind {
    layout,    // the file is not of the layout (or auto cannot tell which)
    columns,   // tcol or xcol choose no column, or too few are chosen
    field,     // a field that is neither a number nor a missing value
    too_long,  // a line (or quoted record) beyond kMaxTableRecord
    too_many_pairs,
    no_data,   // the file ends before its table
  } kind = Kind::layout;
  std::string key;  // columns: the key to blame ("tcol", "xcol"), "" for the group
  std::int64_t line = 0;
  std::int64_t column = 0;  // field: the 1-based byte column of the field
  std::string message;
};

struct TableNotes {
  SeriesFormat format = SeriesFormat::csv;  // the layout read
  bool header_row = false;
  std::vector<TableColumn> columns;  // of the header row (or unnamed)
  std::int32_t tcol = -1;            // the chosen columns, 0-based
  std::int32_t xcol = -1;
  std::int64_t left_out = 0;       // pairs left out for a missing time or value
  std::int64_t left_out_line = 0;  // the first one's line
  std::string left_out_why;        // and why, as its warning says it
  SeriesNotes series;              // the times' order and the values' spread
};

// The most one line, or one record with quoted line ends, may hold.
inline constexpr std::size_t kMaxTableRecord = std::size_t{64} << 20;

class TableScanner {
 public:
  TableScanner(SeriesStore& store, TableOptions options, std::int32_t max_pairs = kMaxPairs);

  void expect_bytes(std::uint64_t total) { expected_bytes_ = total; }
  // As SeriesScanner::use_threads.
  void use_threads(int threads, std::uint64_t min_bytes = kThreadedReadBytes) {
    threads_ = threads;
    threaded_bytes_ = min_bytes;
  }
  // The next piece of the text; nothing more is read once a problem is
  // found.
  void feed(std::string_view piece);
  void finish();

  const TableNotes& notes() const { return notes_; }
  const std::optional<TableProblem>& problem() const { return problem_; }

 private:
  enum class Stage { start, pangaea_meta, comments, table };

  struct Field {
    std::string_view text;    // less its blanks, unquoted
    const char* at = nullptr;  // where it starts in the record (its first character but blanks)
  };
  enum class Reading { number, missing, bad };

  void feed_lines(std::string_view piece);
  void feed_threaded(std::string_view lines);
  void take_run(std::string_view lines, const PlainRuns& part, const PlainRuns::Run& run, bool watching);
  bool at_plain_row() const {
    return !problem_ && started_ && !record_open_ && stage_ == Stage::table && first_row_done_;
  }
  bool plain_row(std::string_view line, float& t, float& x, std::string_view& x_text) const;
  void take_line(std::string_view line);
  void take_record(std::string_view record, std::int64_t first_line);
  void take_comment(std::string_view line);
  bool decide_layout(std::string_view line);
  void take_first_row(std::string_view record, std::int64_t first_line);
  bool choose_columns();
  void take_data(std::string_view record, std::int64_t first_line, bool whole);
  const char* extract(const char* p, const char* e, Field& f, std::string& scratch) const;
  const char* skip_field(const char* p, const char* e, bool& quoted) const;
  void split_all(std::string_view record, std::vector<std::string>& out) const;
  bool quote_open_after(std::string_view s, bool open) const;
  bool is_missing(std::string_view text) const;
  Reading read_number(std::string_view text, float& v) const;
  void bad_field(std::string_view record, std::int64_t first_line, const Field& f, std::int32_t col);
  void fail(TableProblem::Kind kind, std::int64_t line, std::string message, std::int64_t column = 0);
  void store_pair(float t, float x, std::string_view x_text, std::int64_t line);
  void leave_out(std::int64_t line, const Field& f, std::int32_t col, bool time);
  std::string column_list() const;
  std::string printable_name() const;
  std::string column_word(std::int32_t col) const;
  bool resolve(const ColumnRef& ref, std::string_view key, std::int32_t& out);

  SeriesStore& store_;
  TableOptions options_;
  std::int32_t max_pairs_;
  TableNotes notes_;
  std::optional<TableProblem> problem_;
  SpreadWatch spread_;

  Stage stage_ = Stage::start;
  bool layout_known_ = false;
  char separator_ = ',';
  bool quotes_ = true;
  bool started_ = false;  // the byte-order mark has been looked for
  std::int64_t line_ = 1;  // the line being taken
  std::string pending_;    // the part of a line not yet ended
  std::string record_;     // a record whose quoted field runs on
  std::int64_t record_line_ = 0;
  bool record_open_ = false;
  bool noaa_marks_ = false;  // "##" lines or a missing-value tag seen
  std::vector<std::string> noaa_missing_;
  struct NoaaVariable {
    std::string name;
    std::string unit;
  };
  std::vector<NoaaVariable> noaa_variables_;
  bool numeric_missing_ = false;  // a missing token reads as a number
  std::int32_t last_wanted_ = 0;  // the larger of the chosen columns
  std::string scratch_[2];        // unquoted fields: time, value
  std::vector<std::string> row_;  // the fields of the first row
  bool first_row_done_ = false;
  float last_time_ = 0.0f;
  bool any_time_ = false;
  std::uint64_t expected_bytes_ = 0;
  std::uint64_t taken_bytes_ = 0;
  int threads_ = 1;
  std::uint64_t threaded_bytes_ = kThreadedReadBytes;
  std::unique_ptr<PlainRunReader> runs_;  // kept for the next piece: its threads, and its room already touched
};

// The scanner over the whole text, in pieces of `piece` bytes (the whole
// at once when 0), on up to `threads` threads whatever its size.
void scan_table(std::string_view text, const TableOptions& options, SeriesStore& store, TableNotes& notes,
                std::optional<TableProblem>& problem, std::size_t piece = 0, int threads = 1);

}  // namespace kelvaron
