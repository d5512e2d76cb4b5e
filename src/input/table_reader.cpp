/*
 * Reads a table of separated columns, fed in pieces of any length, and stores two chosen columns
 * as pairs of floats. Lines pass through take_line, which walks from the file's comments to its
 * table; the first table row settles the header, the columns and the missing-value tokens, and
 * take_data reads the rows after it. With threads, rows of plain numbers are read ahead in runs
 * and take_run adds them in file order, while other lines still go the usual way. The first
 * problem ends the read. After the last piece finish must be called, for a last line without a
 * line end and for the checks on an incomplete file.
 */
#include "input/table_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "common/printable.h"
#include "common/warnings.h"
#include "input/real_number.h"
#include "input/text_rules.h"

namespace kelvaron {

namespace {

// The pairs after which the store takes room for the whole file, as the
// free format's scanner does.
static_assert(kMaxTableRecord == std::size_t{64} << 20, "the messages give the limit as 64 MiB");
// The columns a message lists before "and N more".
constexpr std::size_t kListedColumns = 40;

// An empty line is blank too. A carriage return would count as text, which is why take_line
// removes it before asking.
bool blank_line(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// Takes off spaces and tabs only. The result points into the characters of s and lives no longer
// than they do.
std::string_view trimmed(std::string_view s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

bool starts_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_nocase(s.substr(0, prefix.size()), prefix);
}

// "Age [ka BP]": the name "Age" and the unit "ka BP".
void split_unit(TableColumn& c) {
  const std::string_view h = c.header;
  // The last opening bracket counts. In "Age [ka BP]" it stands at 4 of 11 characters, so the unit
  // is the 11 - 4 - 2 = 5 characters after it. A header that is all bracket, such as "[ka]",
  // leaves no name before it and is kept whole as the name.
  const std::size_t open = h.rfind('[');
  if (!h.empty() && h.back() == ']' && open != std::string_view::npos && open > 0) {
    c.name = std::string(trimmed(h.substr(0, open)));
    c.unit = std::string(trimmed(h.substr(open + 1, h.size() - open - 2)));
    if (!c.name.empty()) return;
  }
  c.name = c.header;
  c.unit.clear();
}

// The NOAA template's missing-value tag: "Missing_Value: -999",
// "Missing_Values: nan" (older versions spell it with a blank), its tokens
// after the colon.  False for another line.
bool missing_value_tag(std::string_view text, std::vector<std::string>& tokens) {
  // Takes the tag off word by word: "Missing_Values: -999, nan" loses "Missing", "_", "Value", "s"
  // and ":", which leaves the tokens "-999" and "nan". An equals sign may stand for the colon. The
  // caller's tokens are cleared only once the tag is recognised, and a tag with nothing after its
  // colon returns true with no tokens.
  text = trimmed(text);
  if (!starts_nocase(text, "missing")) return false;
  text.remove_prefix(7);
  if (text.empty() || (text[0] != '_' && text[0] != ' ')) return false;
  text.remove_prefix(1);
  if (!starts_nocase(text, "value")) return false;
  text.remove_prefix(5);
  if (!text.empty() && (text[0] == 's' || text[0] == 'S')) text.remove_prefix(1);
  text = trimmed(text);
  if (text.empty() || (text[0] != ':' && text[0] != '=')) return false;
  text.remove_prefix(1);
  tokens.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != ',') ++j;
    if (j > i) tokens.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return true;
}

}  // namespace

// The case of the name does not matter. An unknown name gives nullopt, which leaves the message to
// the caller.
std::optional<SeriesFormat> series_format(std::string_view name) {
  constexpr std::pair<std::string_view, SeriesFormat> kNames[] = {
      {"free", SeriesFormat::free}, {"csv", SeriesFormat::csv},         {"tsv", SeriesFormat::tsv},
      {"noaa", SeriesFormat::noaa}, {"pangaea", SeriesFormat::pangaea}, {"auto", SeriesFormat::automatic},
  };
  for (const auto& [n, f] : kNames)
    if (equals_nocase(name, n)) return f;
  return std::nullopt;
}

// Gives the same words that series_format accepts, so a format can be written out and read back.
std::string_view format_name(SeriesFormat format) {
  switch (format) {
    case SeriesFormat::free: return "free";
    case SeriesFormat::csv: return "csv";
    case SeriesFormat::tsv: return "tsv";
    case SeriesFormat::noaa: return "noaa";
    case SeriesFormat::pangaea: return "pangaea";
    case SeriesFormat::automatic: return "auto";
  }
  return "";
}

std::string TableColumn::label() const { return unit.empty() ? name : name + " [" + unit + "]"; }

// Empties the store at once, so its earlier pairs are gone even if the read fails later.
TableScanner::TableScanner(SeriesStore& store, TableOptions options, std::int32_t max_pairs)
    : store_(store), options_(std::move(options)), max_pairs_(max_pairs) {
  store_.t.clear();
  store_.x.clear();
  store_.npts = 0;
  // Fields have lost their outer blanks when they are compared with these tokens, so a token that
  // kept one could not match.
  for (std::string& token : options_.missing) token = std::string(trimmed(token));
  if (options_.decimal == ',') spread_.use_decimal_comma();
  notes_.format = options_.format;
  switch (options_.format) {
    case SeriesFormat::csv:
      // With a decimal comma the comma belongs to the numbers: "1,5;2,7" is two fields.
      separator_ = options_.decimal == ',' ? ';' : ',';
      layout_known_ = true;
      break;
    case SeriesFormat::tsv:
      separator_ = '\t';
      layout_known_ = true;
      break;
    case SeriesFormat::noaa:
    case SeriesFormat::pangaea:
      // Their text columns may hold a quote mark of their own (a 12" core).
      separator_ = '\t';
      quotes_ = false;
      layout_known_ = true;
      break;
    // The layout stays open here; decide_layout settles it at the first line of the table.
    case SeriesFormat::free:
    case SeriesFormat::automatic: break;
  }
}

// Keeps the first problem and drops later ones. A line of 0 is passed for a problem that belongs
// to no single line, such as a wrong choice of columns.
void TableScanner::fail(TableProblem::Kind kind, std::int64_t line, std::string message, std::int64_t column) {
  if (problem_) return;
  TableProblem p;
  p.kind = kind;
  p.line = line;
  p.column = column;
  p.message = std::move(message);
  problem_ = std::move(p);
}

void TableScanner::feed(std::string_view piece) {
  feed_piece(
      piece, threads_ >= 2 && expected_bytes_ >= threaded_bytes_, [this](std::string_view text) { feed_lines(text); },
      [this](std::string_view lines) { feed_threaded(lines); });
}

void TableScanner::feed_threaded(std::string_view lines) {
  if (problem_) return;
  // Taken before the threads start, because what they find for the watch holds only for its state
  // at that moment. take_run uses it to decide whether their finds can be used.
  const bool watching = spread_.looking();
  const auto plain = [this](std::string_view line, float& t, float& x, std::string_view& x_text) {
    return plain_row(line, t, x, x_text);
  };
  if (!runs_) runs_ = std::make_unique<PlainRunReader>(threads_);
  runs_->read(lines, spread_, plain);
  runs_->in_order(
      lines, [this](std::string_view text) { feed_lines(text); },
      [&](const PlainRuns& part, const PlainRuns::Run& run) { take_run(lines, part, run, watching); });
}

// A row take_data reads in its first pass and stores as it stands, whatever
// came before, once the read is inside the table (at_plain_row): both
// chosen fields numbers up to their separators, no quote mark on the line.
// False for every other line, which take_line reads.
bool TableScanner::plain_row(std::string_view line, float& t, float& x, std::string_view& x_text) const {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A quote mark anywhere on the line may open a field that runs on to the next line, so such a
  // line is left to take_line.
  if (line.empty() || (quotes_ && std::memchr(line.data(), '"', line.size()) != nullptr)) return false;
  const char* p = line.data();
  const char* const e = p + line.size();
  float v[2] = {0.0f, 0.0f};
  bool got[2] = {false, false};
  // With the time in column 0 and the value in column 2, "1.5,abc,2,zz" reads 1.5, passes over
  // "abc", reads 2 and stops: columns after the last wanted one are not looked at.
  for (std::int32_t i = 0;; ++i) {
    const int k = i == notes_.tcol ? 0 : i == notes_.xcol ? 1 : -1;
    if (k < 0) {
      const void* sep = std::memchr(p, separator_, static_cast<std::size_t>(e - p));
      p = sep != nullptr ? static_cast<const char*>(sep) : e;
    } else {
      // An empty field, or one with blanks before its number, needs the trimming and the
      // missing-value rules of take_data.
      if (p == e || *p == ' ' || *p == '\t') return false;
      const char* q = options_.decimal == ',' ? scan_decimal_comma(p, e, v[k]) : scan_decimal(p, e, v[k]);
      // The number must reach the separator or the end of the line; "1.5 " and "1.5x" both go the
      // slower way.
      if (q == nullptr || (q != e && *q != separator_)) return false;
      const std::string_view text(p, static_cast<std::size_t>(q - p));
      if (numeric_missing_ && is_missing(text)) return false;
      if (k == 1) x_text = text;
      got[k] = true;
      p = q;
    }
    if (i == last_wanted_ || p == e) break;
    ++p;
  }
  t = v[0];
  x = v[1];
  // False when the line ends before both columns were met; take_data then treats the lacking field
  // as empty.
  return got[0] && got[1];
}

// As SeriesScanner::take_run: each row as take_line would store it, from
// the first at which the read stands inside the table.
void TableScanner::take_run(std::string_view lines, const PlainRuns& part, const PlainRuns::Run& run, bool watching) {
  // Where row k of the run begins in lines. For k equal to the count it gives the end of the run,
  // so the difference of two neighbours is a row's length with its newline.
  const auto line_start = [&](std::size_t k) { return k < run.count ? part.line_at[run.first + k] : run.end; };
  std::size_t k = 0;
  while (k < run.count && !at_plain_row()) {
    if (problem_) return;
    // feed_lines counts the lines and bytes of these rows itself, so the sums at the end of this
    // function cover only the rows from k on.
    feed_lines(lines.substr(line_start(k), line_start(k + 1) - line_start(k)));
    ++k;
  }
  if (k == run.count || problem_) return;
  const std::size_t first = run.first + k;
  const std::size_t m = run.count - k;
  // When the rest of the run would pass the limit, its rows go one at a time, so that store_pair
  // fails on the exact line. With room for 2 pairs and 5 rows left, two are stored and the third
  // is the problem.
  if (m > static_cast<std::size_t>(max_pairs_ - store_.npts)) {
    feed_lines(lines.substr(line_start(k), run.end - line_start(k)));
    return;
  }
  // Taken before the rows are added, since start + j must be the index of the pair from row j.
  const std::int64_t start = store_.npts;
  append_run(store_, part, first, m, expected_bytes_, taken_bytes_);
  // Reads a row a second time to get the text of its value, which the watch needs beside the
  // stored float. This is done only for rows that the watch may want. line_ still names the line
  // of row first here, as it is moved on only at the end.
  const auto see = [&](std::size_t i) {
    const std::size_t from = part.line_at[i];
    const std::size_t to = i + 1 < run.first + run.count ? part.line_at[i + 1] : run.end;
    float t = 0.0f;
    float x = 0.0f;
    std::string_view x_text;
    // The 1 taken off is the newline that ends the row.
    plain_row(lines.substr(from, to - from - 1), t, x, x_text);
    spread_.see(x, x_text, line_ + static_cast<std::int64_t>(i - first));
  };
  // If the watch already had its first value when the threads started, their finds are enough, and
  // the loop ends once one is accepted. Otherwise the first value may lie in this very run, so
  // each stored value is tested, which costs little where may_take is false.
  if (watching) {
    for (const std::uint32_t i : part.spread_finds) {
      if (i < first || i >= first + m) continue;
      if (!spread_.looking()) break;
      see(i);
    }
  } else {
    for (std::size_t i = first; i < first + m; ++i)
      if (spread_.may_take(part.x[i])) see(i);
  }
  SeriesNotes& n = notes_.series;
  // Counts a time smaller than the one before it and keeps the place of the first such fall only.
  // j counts from row first.
  const auto fall_at = [&](std::size_t j) {
    if (n.fall_count++ == 0) {
      n.first_fall_point = start + static_cast<std::int64_t>(j);
      n.first_fall_line = line_ + static_cast<std::int64_t>(j);
    }
  };
  // The run's own count of falls compares neighbours over the whole run, so it serves only when no
  // row was fed singly. The step from the last stored pair to the run's first row lies outside
  // that count and is tested here.
  if (k == 0) {
    if (any_time_ && part.t[first] < last_time_) fall_at(0);
    if (run.falls > 0) {
      fall_at(run.first_fall);
      // fall_at has already counted one of them: with 3 falls in the run it adds 1 and this line
      // adds 2.
      n.fall_count += static_cast<std::int64_t>(run.falls) - 1;
    }
    last_time_ = part.t[first + m - 1];
  } else {
    // Some rows of the run were fed singly, so its count of falls may include theirs; the
    // remaining rows are compared again one by one.
    for (std::size_t j = 0; j < m; ++j) {
      const float t = part.t[first + j];
      if (any_time_ && t < last_time_) fall_at(j);
      any_time_ = true;
      last_time_ = t;
    }
  }
  any_time_ = true;
  line_ += static_cast<std::int64_t>(m);
  taken_bytes_ += run.end - line_start(k);
}

// Cuts the text at its newlines and keeps an unfinished end in pending_ for the next piece:
// "1,2\n3," and then "4\n" give the lines "1,2" and "3,4". A line that lies whole in one piece is
// passed on without a copy.
void TableScanner::feed_lines(std::string_view piece) {
  while (!piece.empty() && !problem_) {
    const void* nl = std::memchr(piece.data(), '\n', piece.size());
    if (nl == nullptr) {
      pending_.append(piece);
      // Without this limit a file with no line end would gather in memory whole. line_ is the
      // number of the unfinished line, as take_line has not yet counted it.
      if (pending_.size() > kMaxTableRecord) {
        fail(TableProblem::Kind::too_long, line_,
             "line " + std::to_string(line_) + " runs past 64 MiB without a line end: not a table");
      }
      return;
    }
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - piece.data());
    if (pending_.empty()) {
      take_line(piece.substr(0, n));
    } else {
      pending_.append(piece.substr(0, n));
      take_line(pending_);
      pending_.clear();
    }
    taken_bytes_ += n + 1;
    piece.remove_prefix(n + 1);
  }
}

// Reads the last line if it has no newline, then checks that the file did not end inside a quoted
// field or before its table. A table with a header row and no data passes these checks and leaves
// the store empty.
void TableScanner::finish() {
  if (problem_) return;
  // A file that holds a byte order mark and nothing else is treated like an empty one.
  if (!started_ && without_byte_order_mark(pending_).empty()) pending_.clear();
  if (!pending_.empty()) {
    const std::string last = std::move(pending_);
    pending_.clear();
    take_line(last);
  }
  if (problem_) return;
  if (record_open_) {
    fail(TableProblem::Kind::field, record_line_,
         "the quoted field opened on line " + std::to_string(record_line_) +
             " is not closed before the end of the file (a quote mark inside a quoted field is written twice)");
    return;
  }
  if (stage_ == Stage::pangaea_meta) {
    fail(TableProblem::Kind::no_data, 0, "the file ends inside its /* ... */ metaheader (it ends at a line */)");
    return;
  }
  if (stage_ != Stage::table) {
    fail(TableProblem::Kind::no_data, 0, "the file ends inside its comment header");
    return;
  }
  // The watch's evidence reaches the notes only here, so notes read earlier, or after a problem,
  // lack it.
  spread_.note(notes_.series);
}

// Handles one line without its newline. A line inside an open quoted field is joined to the record
// before anything else is asked of it, so a blank line or a # in there is text of the field.
void TableScanner::take_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!started_) {
    started_ = true;
    line = without_byte_order_mark(line);
  }
  // number is this line; from here on line_ names the next one, which is why decide_layout reports
  // line_ - 1.
  const std::int64_t number = line_++;
  if (record_open_) {
    // The lines of a record are joined by a bare newline, whatever the file uses, and bad_field
    // counts these newlines to find a line again.
    record_ += '\n';
    record_.append(line);
    if (record_.size() > kMaxTableRecord) {
      fail(TableProblem::Kind::too_long, record_line_,
           "the quoted field opened on line " + std::to_string(record_line_) +
               " runs past 64 MiB: its closing quote mark is probably missing");
      return;
    }
    // Only the new line is scanned, starting from the open state, so a long record is not gone
    // through again for every line added.
    if (quote_open_after(line, true)) return;
    record_open_ = false;
    take_record(record_, record_line_);
    // Must follow take_record, whose fields may point into record_.
    record_.clear();
    return;
  }
  switch (stage_) {
    case Stage::start:
      if (blank_line(line)) return;
      if (line.substr(0, 2) == "/*" &&
          (options_.format == SeriesFormat::pangaea || options_.format == SeriesFormat::automatic)) {
        notes_.format = SeriesFormat::pangaea;
        separator_ = '\t';
        quotes_ = false;
        layout_known_ = true;
        stage_ = line.find("*/", 2) != std::string_view::npos ? Stage::comments : Stage::pangaea_meta;
        return;
      }
      stage_ = Stage::comments;
      [[fallthrough]];
    case Stage::comments:
      if (blank_line(line)) return;
      if (line[0] == '#') {
        take_comment(line);
        return;
      }
      if (!layout_known_ && !decide_layout(line)) return;
      stage_ = Stage::table;
      break;
    case Stage::pangaea_meta: {
      const std::string_view t = trimmed(line);
      // The closing mark counts at the start or at the end of a line, not in its middle.
      if (t.substr(0, 2) == "*/" || (t.size() >= 2 && t.substr(t.size() - 2) == "*/")) stage_ = Stage::comments;
      return;
    }
    case Stage::table:
      // The table stage is not left again, and a # has no special meaning in it. A line of blanks
      // and tabs alone is skipped rather than read as empty fields, even where tabs separate.
      if (line.empty() || ((line[0] == ' ' || line[0] == '\t') && blank_line(line))) return;
      break;
  }
  if (first_row_done_) {
    take_data(line, number, false);
    return;
  }
  // The first row is completed before it is read, since its number of fields decides the columns.
  // Later rows are checked for an open quote inside take_data, during the pass that reads their
  // numbers.
  if (quotes_ && std::memchr(line.data(), '"', line.size()) != nullptr && quote_open_after(line, false)) {
    record_open_ = true;
    record_.assign(line);
    record_line_ = number;
    return;
  }
  take_first_row(line, number);
}

// A "#" line before the table: the NOAA template's "##" variable lines and
// its missing-value tag are noted for every layout, used by noaa alone.
void TableScanner::take_comment(std::string_view line) {
  // In "##age", a tab, then "age,,,ka BP,x", the name is "age". Each turn of the loop below drops
  // the text up to one comma, so after three turns "ka BP,x" is left and the unit is "ka BP". With
  // fewer than three commas the unit is empty.
  if (line.size() >= 2 && line[1] == '#') {
    std::string_view rest = trimmed(line.substr(2));
    std::size_t cut = 0;
    while (cut < rest.size() && rest[cut] != '\t' && rest[cut] != ' ') ++cut;
    NoaaVariable v;
    v.name = std::string(rest.substr(0, cut));
    // what, material, error, unit, ...: the unit is the fourth.
    std::string_view desc = trimmed(rest.substr(cut));
    for (int k = 0; k < 3; ++k) {
      const std::size_t comma = desc.find(',');
      desc = comma == std::string_view::npos ? std::string_view() : desc.substr(comma + 1);
    }
    v.unit = std::string(trimmed(desc.substr(0, desc.find(','))));
    if (!v.name.empty()) noaa_variables_.push_back(std::move(v));
    noaa_marks_ = true;
    return;
  }
  std::vector<std::string> tokens;
  if (missing_value_tag(line.substr(1), tokens)) {
    // A later tag line replaces the tokens of an earlier one.
    noaa_missing_ = std::move(tokens);
    noaa_marks_ = true;
  }
}

// format = 'auto', at the table's first line.
bool TableScanner::decide_layout(std::string_view line) {
  const char list = options_.decimal == ',' ? ';' : ',';
  if (noaa_marks_) {
    notes_.format = SeriesFormat::noaa;
    separator_ = '\t';
    quotes_ = false;
  } else if (line.find('\t') != std::string_view::npos) {
    notes_.format = SeriesFormat::tsv;
    separator_ = '\t';
  } else if (line.find(list) != std::string_view::npos) {
    notes_.format = SeriesFormat::csv;
    separator_ = list;
  } else {
    fail(TableProblem::Kind::layout, line_ - 1,
         std::string("format = 'auto' cannot tell the layout from line ") + std::to_string(line_ - 1) + " (\"" +
             excerpt(line) + "\"): it holds no tab (tsv) and no " + (list == ',' ? "comma" : "semicolon") +
             " (csv), the file does not start with /* (pangaea), and its # lines hold no ## variable line or "
             "Missing_Value tag (noaa); set format, or format = 'free' for numbers separated by blanks");
    return false;
  }
  layout_known_ = true;
  return true;
}

// Tells whether a quoted field is still open at the end of s, given whether one was open at its
// start. A mark opens a field only as its first character after blanks, so the one in 12" core
// does nothing, and two marks in a row inside a field are one mark of text: 1,"a ""b is still
// open.
bool TableScanner::quote_open_after(std::string_view s, bool open) const {
  bool in = open;
  bool at_start = !open;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in) {
      if (c == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          ++i;
        } else {
          in = false;
        }
      }
      continue;
    }
    // Tested before the blanks, because a tab may be the separator itself.
    if (c == separator_) {
      at_start = true;
    } else if (at_start && (c == ' ' || c == '\t')) {
      // blanks before a field's opening quote
    } else if (at_start && c == '"') {
      in = true;
      at_start = false;
    } else {
      at_start = false;
    }
  }
  return in;
}

// The field starting at p, up to its separator (or e): its text less
// blanks, unquoted into `scratch` where it is quoted.  Returns its end.
const char* TableScanner::extract(const char* p, const char* e, Field& f, std::string& scratch) const {
  // Where tabs separate, a tab is not a blank; skipping it would swallow an empty field and shift
  // the columns after it.
  const bool tab_separates = separator_ == '\t';
  while (p != e && (*p == ' ' || (*p == '\t' && !tab_separates))) ++p;
  // Points into the record, at the opening quote mark if there is one. take_data tests for that
  // mark and bad_field works out the column from this pointer.
  f.at = p;
  if (quotes_ && p != e && *p == '"') {
    scratch.clear();
    const char* q = p + 1;
    for (; q != e; ++q) {
      if (*q == '"') {
        if (q + 1 != e && q[1] == '"') {
          scratch += '"';
          ++q;
          continue;
        }
        ++q;
        break;
      }
      scratch += *q;
    }
    // Text after the closing quote (not RFC 4180) belongs to the field.
    const char* end = q;
    while (end != e && *end != separator_) ++end;
    scratch.append(q, end);
    // The text now lies in scratch and is lost when scratch is next used, so take_data gives each
    // of its two fields a scratch of its own.
    f.text = trimmed(scratch);
    return end;
  }
  const void* sep = std::memchr(p, separator_, static_cast<std::size_t>(e - p));
  const char* end = sep != nullptr ? static_cast<const char*>(sep) : e;
  const char* last = end;
  while (last != p && (last[-1] == ' ' || (last[-1] == '\t' && !tab_separates))) --last;
  f.text = std::string_view(p, static_cast<std::size_t>(last - p));
  return end;
}

// Finds the end of an unwanted field without copying its text. It must follow the same quote rules
// as extract: in "a,b",3 the comma inside the marks does not end the field. quoted is set when a
// quoted field was passed and is left alone otherwise.
const char* TableScanner::skip_field(const char* p, const char* e, bool& quoted) const {
  if (quotes_) {
    const char* q = p;
    while (q != e && (*q == ' ' || *q == '\t') && *q != separator_) ++q;
    if (q != e && *q == '"') {
      quoted = true;
      for (++q; q != e; ++q) {
        if (*q == '"') {
          if (q + 1 != e && q[1] == '"') {
            ++q;
            continue;
          }
          ++q;
          break;
        }
      }
      p = q;
    }
  }
  const void* sep = std::memchr(p, separator_, static_cast<std::size_t>(e - p));
  return sep != nullptr ? static_cast<const char*>(sep) : e;
}

// A separator at the end adds an empty field, so "1,2," gives three, and an empty record gives
// one. The texts are copied because the next field may reuse scratch.
void TableScanner::split_all(std::string_view record, std::vector<std::string>& out) const {
  out.clear();
  const char* p = record.data();
  const char* e = p + record.size();
  std::string scratch;
  for (;;) {
    Field f;
    p = extract(p, e, f, scratch);
    out.emplace_back(f.text);
    if (p == e) break;
    ++p;
  }
}

// NA, NaN, N/A and the empty field count in every format. The user's and the file's tokens are
// compared as text, exactly: the token -999 does not match a field -999.0.
bool TableScanner::is_missing(std::string_view text) const {
  if (text.empty() || equals_nocase(text, "NA") || equals_nocase(text, "NaN") || equals_nocase(text, "N/A"))
    return true;
  for (const std::string& token : options_.missing)
    if (text == token) return true;
  if (notes_.format == SeriesFormat::noaa) {
    for (const std::string& token : noaa_missing_)
      if (text == token) return true;
  }
  return false;
}

TableScanner::Reading TableScanner::read_number(std::string_view text, float& v) const {
  const char* first = text.data();
  const char* last = first + text.size();
  const char* end = options_.decimal == ',' ? scan_decimal_comma(first, last, v) : scan_decimal(first, last, v);
  // The null test matters for an empty view without data, where last is null as well and a failed
  // scan would look like a whole number.
  if (end == last && end != nullptr) {
    // A number has to be compared with the tokens only if one of them is itself a number, so most
    // files can skip the comparison.
    if (numeric_missing_ && is_missing(text)) return Reading::missing;
    return Reading::number;
  }
  if (is_missing(text)) return Reading::missing;
  // Inf and Infinity are numbers; a NaN of any sign is a missing value.
  if (parse_real(text, v, options_.decimal)) return std::isnan(v) ? Reading::missing : Reading::number;
  return Reading::bad;
}

void TableScanner::take_record(std::string_view record, std::int64_t first_line) {
  if (first_row_done_) {
    take_data(record, first_line, true);
  } else {
    take_first_row(record, first_line);
  }
}

// Decides whether the first row is a header, sets up the columns and has them chosen. The comments
// are behind the read by now, so their tokens and units can be used.
void TableScanner::take_first_row(std::string_view record, std::int64_t first_line) {
  first_row_done_ = true;
  for (const std::string& token : options_.missing) {
    float v = 0.0f;
    // A token such as -999 reads as a number, so numbers too must be checked against the tokens.
    // The flag has to be set before the first read_number below, which depends on it.
    if (parse_real(token, v, options_.decimal)) numeric_missing_ = true;
  }
  if (notes_.format == SeriesFormat::noaa) {
    for (const std::string& token : noaa_missing_) {
      float v = 0.0f;
      if (parse_real(token, v, options_.decimal)) numeric_missing_ = true;
    }
  }
  split_all(record, row_);
  bool header = false;
  for (const std::string& field : row_) {
    float v = 0.0f;
    // One field that is neither a number nor a missing value makes the row a header. "1.5,NA" is
    // therefore data and "Age,NA" a header.
    if (read_number(field, v) == Reading::bad) header = true;
  }
  notes_.header_row = header;
  // Without a header the columns still get their entries, with empty names, because their count is
  // needed to choose among them.
  notes_.columns.assign(row_.size(), TableColumn{});
  for (std::size_t i = 0; i < row_.size(); ++i) {
    TableColumn& c = notes_.columns[i];
    if (!header) continue;
    c.header = row_[i];
    split_unit(c);
    // A unit in brackets in the header wins over the one from the file's variable lines.
    if (c.unit.empty()) {
      for (const NoaaVariable& v : noaa_variables_)
        if (equals_nocase(v.name, c.name)) c.unit = v.unit;
    }
  }
  if (!choose_columns()) return;
  // A first row that is no header is also the first data row, so it is read once more as data.
  if (!header) take_data(record, first_line, true);
}

std::string TableScanner::printable_name() const { return printable(options_.file); }

// Columns are counted from 0 inside and from 1 in messages: col 1 with the header Age gives "2
// Age".
std::string TableScanner::column_word(std::int32_t col) const {
  std::string s = std::to_string(col + 1);
  const TableColumn& c = notes_.columns[static_cast<std::size_t>(col)];
  if (!c.header.empty()) s += " " + c.header;
  return s;
}

std::string TableScanner::column_list() const {
  const std::size_t n = notes_.columns.size();
  std::string s = std::to_string(n) + (n == 1 ? " column" : " columns");
  if (!notes_.header_row) return s + " and no header row";
  s += " (";
  for (std::size_t i = 0; i < n && i < kListedColumns; ++i) {
    if (i > 0) s += ", ";
    s += column_word(static_cast<std::int32_t>(i));
  }
  // With 45 columns the first 40 are listed, followed by "and 5 more".
  if (n > kListedColumns) s += " and " + std::to_string(n - kListedColumns) + " more";
  return s + ")";
}

// Turns a number or a name into a column counted from 0. A number other than 0 goes before a name.
// On false the problem is set, with the key it concerns.
bool TableScanner::resolve(const ColumnRef& ref, std::string_view key, std::int32_t& out) {
  const std::string shown = printable_name();
  const auto problem = [&](std::string text) {
    fail(TableProblem::Kind::columns, 0, std::move(text));
    problem_->key = std::string(key);
    return false;
  };
  const std::size_t n = notes_.columns.size();
  if (ref.number != 0) {
    // The cast turns a negative number into a very large one, so it is refused here as well.
    if (static_cast<std::size_t>(ref.number) > n) {
      return problem(std::string(key) + " = " + std::to_string(ref.number) + " is not a column of " + shown +
                     ", which has " + column_list());
    }
    out = ref.number - 1;
    return true;
  }
  const std::string name(trimmed(ref.name));
  if (!notes_.header_row) {
    return problem(std::string(key) + " = '" + excerpt(ref.name) + "' names a column, but " + shown + " has " +
                   column_list() + ": choose its columns by number");
  }
  std::vector<std::int32_t> whole;
  std::vector<std::int32_t> named;
  for (std::size_t i = 0; i < n; ++i) {
    if (equals_nocase(notes_.columns[i].header, name)) whole.push_back(static_cast<std::int32_t>(i));
    if (equals_nocase(notes_.columns[i].name, name)) named.push_back(static_cast<std::int32_t>(i));
  }
  // A match of the whole header goes before a match of the name alone. With the headers "Age [ka]"
  // and "Age [yr]", "Age" fits both and is refused, while "Age [ka]" fits one; with "Age" and "Age
  // [ka]", "Age" takes the first.
  const std::vector<std::int32_t>& found = whole.empty() ? named : whole;
  if (found.size() == 1) {
    out = found[0];
    return true;
  }
  if (found.empty()) {
    return problem(std::string(key) + " = '" + excerpt(ref.name) + "' names no column of " + shown +
                   ", which has " + column_list());
  }
  std::string list;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0) list += i + 1 == found.size() ? " and " : ", ";
    list += column_word(found[i]);
  }
  return problem(std::string(key) + " = '" + excerpt(ref.name) + "' matches " + std::to_string(found.size()) +
                 " columns of " + shown + ": " + list + "; give the name with its unit, or the number");
}

// Sets the two columns in the notes only when both are found and differ, so a failed choice leaves
// them as they were.
bool TableScanner::choose_columns() {
  const std::size_t n = notes_.columns.size();
  if (n > 2 && !(options_.tcol_given && options_.xcol_given)) {
    fail(TableProblem::Kind::columns, 0,
         printable_name() + " has " + column_list() +
             ": with more than two columns both tcol and xcol must be given (tcol = 2, xcol = 3, or by name), so "
             "that no column is taken for the time by its place");
    return false;
  }
  std::int32_t t = 0;
  std::int32_t x = 0;
  if (!resolve(options_.tcol, "tcol", t) || !resolve(options_.xcol, "xcol", x)) return false;
  if (t == x) {
    fail(TableProblem::Kind::columns, 0,
         "tcol and xcol both choose column " + column_word(t) + " of " + printable_name() +
             ": the value needs a column of its own");
    problem_->key = "xcol";
    return false;
  }
  notes_.tcol = t;
  notes_.xcol = x;
  // Rows are read only as far as this column; what stands to the right of it is not checked.
  last_wanted_ = std::max(t, x);
  return true;
}

// A data line (`whole` false), or a record known to be whole: a closed
// quoted record, or the first row.  A line whose quoted field runs on is
// kept to be continued by the next.
void TableScanner::take_data(std::string_view record, std::int64_t first_line, bool whole) {
  const char* p = record.data();
  const char* const e = p + record.size();
  Field f[2];  // time, value
  float v[2] = {0.0f, 0.0f};
  // Both start as missing, so a line that ends early is handled like one with empty fields.
  Reading r[2] = {Reading::missing, Reading::missing};
  f[0].at = f[1].at = e;  // a line holding fewer fields lacks them: empty
  bool quoted = false;
  const std::int32_t tcol = notes_.tcol;
  const std::int32_t xcol = notes_.xcol;
  for (std::int32_t i = 0;; ++i) {
    const int k = i == tcol ? 0 : i == xcol ? 1 : -1;
    if (k < 0) {
      p = skip_field(p, e, quoted);
    } else {
      // The usual field, a number right up to the separator, is read in
      // the pass that finds its end.
      const char* q = nullptr;
      if (p != e && *p != ' ' && *p != '\t' && *p != '"') {
        q = options_.decimal == ',' ? scan_decimal_comma(p, e, v[k]) : scan_decimal(p, e, v[k]);
        // A number followed by anything but a separator, such as "12 kg" or "1.5 ", is read again
        // through extract.
        if (q != nullptr && q != e && *q != separator_) q = nullptr;
      }
      if (q != nullptr) {
        f[k].at = p;
        f[k].text = std::string_view(p, static_cast<std::size_t>(q - p));
        r[k] = numeric_missing_ && is_missing(f[k].text) ? Reading::missing : Reading::number;
        p = q;
      } else {
        p = extract(p, e, f[k], scratch_[k]);
        quoted = quoted || (f[k].at != e && *f[k].at == '"' && quotes_);
        r[k] = read_number(f[k].text, v[k]);
      }
    }
    if (i == last_wanted_ || p == e) break;
    ++p;
  }
  // The loop may have stopped before the end of the line, so the rest is searched too: a quoted
  // field there can run on to the next line. Nothing has been stored yet, so the completed record
  // can be read afresh from its start.
  if (!whole && quotes_ && (quoted || (p != e && std::memchr(p, '"', static_cast<std::size_t>(e - p)) != nullptr)) &&
      quote_open_after(record, false)) {
    record_open_ = true;
    record_.assign(record);
    record_line_ = first_line;
    return;
  }
  // Tested before the missing fields: a bad field is a problem even if the other one of the pair
  // is missing.
  if (r[0] == Reading::bad || r[1] == Reading::bad) {
    // The first bad field of the line, from the left.
    const bool time_first = r[0] == Reading::bad && (r[1] != Reading::bad || tcol < xcol);
    if (time_first) {
      bad_field(record, first_line, f[0], tcol);
    } else {
      bad_field(record, first_line, f[1], xcol);
    }
    return;
  }
  // A pair without a time is left out even with keep_na, which applies to a missing value only.
  if (r[0] == Reading::missing) {
    leave_out(first_line, f[0], tcol, true);
  } else if (r[1] == Reading::missing) {
    if (options_.keep_na) {
      // The empty text tells store_pair not to show this NaN to the spread watch.
      store_pair(v[0], std::numeric_limits<float>::quiet_NaN(), {}, first_line);
    } else {
      leave_out(first_line, f[1], xcol, false);
    }
  } else {
    store_pair(v[0], v[1], f[1].text, first_line);
  }
}

void TableScanner::bad_field(std::string_view record, std::int64_t first_line, const Field& f, std::int32_t col) {
  // Line and column of the field's start, also inside a record of quoted
  // line ends.
  const std::size_t at = static_cast<std::size_t>(f.at - record.data());
  std::int64_t line = first_line;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (record[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::int64_t column = static_cast<std::int64_t>(at - line_start) + 1;
  std::string text = "\"" + excerpt(f.text) + "\" in column " + column_word(col) +
                     " is neither a number nor a missing value (an empty field, NA, NaN, N/A";
  if (notes_.format == SeriesFormat::noaa) {
    for (const std::string& token : noaa_missing_) text += ", " + excerpt(token);
  }
  for (const std::string& token : options_.missing) text += ", " + excerpt(token);
  text += ")";
  // The advice follows the other decimal mark: "3,5" read with a decimal point suggests the comma,
  // and "3.5" read with a decimal comma says that the point is none.
  if (options_.decimal == '.' && f.text.find(',') != std::string_view::npos) {
    text += "; for decimal commas set decimal = ','";
  } else if (options_.decimal == ',' && f.text.find('.') != std::string_view::npos) {
    text += "; with decimal = ',' a point is no decimal mark";
  } else {
    text += "; give further missing-value tokens with the key missing";
  }
  fail(TableProblem::Kind::field, line, std::move(text), column);
}

// Counts each pair left out, but keeps the line and the reason of the first only.
void TableScanner::leave_out(std::int64_t line, const Field& f, std::int32_t col, bool time) {
  if (notes_.left_out++ > 0) return;
  notes_.left_out_line = line;
  notes_.left_out_why = std::string(time ? "its time" : "its value") + " (column " + column_word(col) + ") " +
                        (f.text.empty() ? std::string("is empty") : "is \"" + excerpt(f.text) + "\"");
}

void TableScanner::store_pair(float t, float x, std::string_view x_text, std::int64_t line) {
  // Tested before anything is added, so the times, the values and npts stay equal in number.
  if (store_.npts >= max_pairs_) {
    fail(TableProblem::Kind::too_many_pairs, line, "more pairs than the program can count");
    return;
  }
  store_.t.push_back(t);
  store_.x.push_back(x);
  const std::int64_t point = store_.npts++;
  // Runs once, at the pair where enough of the file has been seen to estimate the room for all of
  // it from the bytes taken so far. An expected size of 0 turns it off.
  if (point == kEstimateAfter && expected_bytes_ > 0) reserve_for_the_file(store_, expected_bytes_, taken_bytes_);
  if (!x_text.empty()) spread_.see(x, x_text, line);
  SeriesNotes& n = notes_.series;
  // Each time is compared with the one just before it: 1, 3, 2, 2.5 holds one fall, at the 2.
  // Falls are noted and do not stop the read.
  if (any_time_ && t < last_time_ && n.fall_count++ == 0) {
    n.first_fall_point = point;
    n.first_fall_line = line;
  }
  any_time_ = true;
  last_time_ = t;
}


// Reads a text that is already whole in memory, in pieces of the given length. After a problem the
// store may still hold the pairs read before it, so the caller has to look at problem first.
void scan_table(std::string_view text, const TableOptions& options, SeriesStore& store, TableNotes& notes,
                std::optional<TableProblem>& problem, std::size_t piece, int threads) {
  TableScanner scanner(store, options);
  scanner.expect_bytes(text.size());
  scanner.use_threads(threads, 0);
  // A piece of 0 means the whole text at once. The 1 added keeps the loop's step above 0 when the
  // text is empty.
  if (piece == 0) piece = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += piece) scanner.feed(text.substr(at, piece));
  scanner.finish();
  notes = scanner.notes();
  problem = scanner.problem();
}

}  // namespace kelvaron
