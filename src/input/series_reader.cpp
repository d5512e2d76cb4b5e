#include "input/series_reader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "input/real_number.h"
#include "input/text_rules.h"

namespace kelvaron {

namespace {

// The most of one line held while waiting for its end: a longer line is
// taken in parts cut after a separator (see cut_long_line).
constexpr std::size_t kMaxHeldLine = std::size_t{1} << 20;
// A token no number can be: the size of the largest series file of earlier
// versions, so that every file they read is read alike.
constexpr std::size_t kMaxToken = std::size_t{64} << 20;
// The pairs after which the store takes room for the whole file.

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The list separator: a comma, or with decimal commas a semicolon.
bool is_separator(char c, char list) { return is_blank(c) || c == list || c == '/'; }

// A repeat count: digits followed by '*'.  Returns the count (saturated, a
// pair never needs more than 2), 0 when the token has no repeat form, -1
// for a count of 0.
std::int32_t repeat_count(std::string_view token, std::string_view& rest) {
  const std::size_t star = token.find('*');
  if (star == std::string_view::npos || star == 0) return 0;
  std::int32_t r = 0;
  for (std::size_t i = 0; i < star; ++i) {
    if (token[i] < '0' || token[i] > '9') return 0;
    if (r < 1000) r = r * 10 + (token[i] - '0');
  }
  rest = token.substr(star + 1);
  return r == 0 ? -1 : r;
}

// True when the token beginning at s[i] is a number (a repeat form of one
// included), as a read would take it.
bool number_at(std::string_view s, std::size_t i, char list, char point) {
  std::size_t j = i;
  while (j < s.size() && !is_separator(s[j], list)) ++j;
  std::string_view token = s.substr(i, j - i);
  if (token.empty()) return false;
  std::string_view number = token;
  const std::int32_t count = repeat_count(token, number);
  if (count < 0) return false;
  float v = 0.0f;
  return (count > 0 && number.empty()) || parse_real(number, v, point);
}

bool is_missing_value_mark(std::string_view token) {
  for (std::string_view mark : {"NA", "N", "-", "--", "?", "null", "none", "missing", "nil"})
    if (equals_nocase(token, mark)) return true;
  return false;
}

StopHint hint_for(std::string_view line, std::string_view token, std::int32_t npts, bool saw_header) {
  if (line.find('\r') != std::string_view::npos) return StopHint::cr_line_ends;
  std::size_t first = 0;
  while (first < line.size() && is_blank(line[first])) ++first;
  if (first > 0 && first < line.size() && line[first] == '#') return StopHint::blank_before_hash;
  if (npts == 0 && saw_header && !line.empty() && line[0] == '#') return StopHint::empty_line_in_header;
  if (token.find(';') != std::string_view::npos) return StopHint::semicolon;
  if (is_missing_value_mark(token)) return StopHint::missing_value;
  const char c0 = token.empty() ? '\0' : ascii_lower(token[0]);
  if (npts == 0 && ((c0 >= 'a' && c0 <= 'z') || c0 == '"' || c0 == '\'')) return StopHint::header_without_hash;
  return StopHint::none;
}

// The plain line (see plain_line) whatever the state: its pair and the text
// of its value; false for another line.
template <char List, char Point>
bool read_plain(std::string_view s, float& t, float& x, std::string_view& x_text) {
  const auto separates = [](char c) { return c == ' ' || c == '\t' || c == List || c == '/'; };
  const auto decimal = [](const char* first, const char* last, float& out) {
    return Point == '.' ? scan_decimal(first, last, out) : scan_decimal_comma(first, last, out);
  };
  const char* p = s.data();
  const char* e = p + s.size();
  if (p != e && e[-1] == '\r') --e;
  while (p != e && is_blank(*p)) ++p;
  const char* q = decimal(p, e, t);
  if (q == nullptr || q == e || !separates(*q)) return false;
  p = q;
  while (p != e && is_blank(*p)) ++p;
  if (p != e && *p == List) {
    ++p;
    while (p != e && is_blank(*p)) ++p;
  }
  if (p == e || *p == List || *p == '/') return false;
  const char* const x_start = p;
  q = decimal(p, e, x);
  if (q == nullptr || (q != e && !separates(*q))) return false;
  x_text = std::string_view(x_start, static_cast<std::size_t>(q - x_start));
  p = q;
  while (p != e && is_blank(*p)) ++p;
  return p == e;  // a remark or a further number: the general way notes it
}

}  // namespace

void SeriesScanner::use_decimal_comma() {
  list_ = ';';
  point_ = ',';
  spread_.use_decimal_comma();
}

SeriesScanner::SeriesScanner(SeriesStore& store, std::int32_t max_pairs) : store_(store), max_pairs_(max_pairs) {
  store_.t.clear();
  store_.x.clear();
  store_.npts = 0;
}

void SeriesScanner::feed(std::string_view piece) {
  feed_piece(
      piece, threads_ >= 2 && expected_bytes_ >= threaded_bytes_, [this](std::string_view text) { feed_lines(text); },
      [this](std::string_view lines) { feed_threaded(lines); });
}

// Whole lines: their plain lines read on the threads, then every line taken
// in order, a run of plain lines at once where the read stands at a line's
// start as plain_line wants it.
void SeriesScanner::feed_threaded(std::string_view lines) {
  if (too_many_) return;
  const bool watching = spread_.looking();
  const auto plain = [this](std::string_view line, float& t, float& x, std::string_view& x_text) {
    return plain_pair(line, t, x, x_text);
  };
  if (!runs_) runs_ = std::make_unique<PlainRunReader>(threads_);
  runs_->read(lines, spread_, plain);
  runs_->in_order(
      lines, [this](std::string_view text) { feed_lines(text); },
      [&](const PlainRuns& part, const PlainRuns::Run& run) { take_run(lines, part, run, watching); });
}

// A run of plain lines: each line as plain_line would take it, from the
// first at which the read stands where a plain line may start; the lines
// before it, and a run the store cannot hold, the general way.
void SeriesScanner::take_run(std::string_view lines, const PlainRuns& part, const PlainRuns::Run& run, bool watching) {
  const auto line_start = [&](std::size_t k) { return k < run.count ? part.line_at[run.first + k] : run.end; };
  std::size_t k = 0;
  while (k < run.count && !at_plain_line_start()) {
    if (too_many_) return;
    // Stopped: nothing after this is a pair.
    const std::size_t next = mode_ == Mode::stopped ? run.count : k + 1;
    feed_lines(lines.substr(line_start(k), line_start(next) - line_start(k)));
    k = next;
  }
  if (k == run.count || too_many_) return;
  const std::size_t first = run.first + k;
  const std::size_t m = run.count - k;
  if (m > static_cast<std::size_t>(max_pairs_ - store_.npts)) {
    feed_lines(lines.substr(line_start(k), run.end - line_start(k)));
    return;
  }
  const std::int64_t start = store_.npts;
  append_run(store_, part, first, m, expected_bytes_, taken_bytes_);
  const auto line_text = [&](std::size_t i) {
    const std::size_t from = part.line_at[i];
    const std::size_t to = i + 1 < run.first + run.count ? part.line_at[i + 1] : run.end;
    return lines.substr(from, to - from - 1);
  };
  const auto see = [&](std::size_t i) {
    float t = 0.0f;
    float x = 0.0f;
    std::string_view x_text;
    plain_pair(line_text(i), t, x, x_text);
    spread_.see(x, x_text, line_ + static_cast<std::int64_t>(i - first));
  };
  if (watching) {
    // The watch has started: only where a thread saw it would find.
    for (const std::uint32_t i : part.spread_finds) {
      if (i < first || i >= first + m) continue;
      if (!spread_.looking()) break;
      see(i);
    }
  } else {
    for (std::size_t i = first; i < first + m; ++i)
      if (spread_.may_take(part.x[i])) see(i);
  }
  if (k == 0) {
    // The whole run: its first time against the one before, then what the
    // thread saw inside it.
    note_time(part.t[first], start, line_);
    if (run.first_nan != PlainRuns::kNone && notes_.first_nan_time_point < 0) {
      notes_.first_nan_time_point = start + static_cast<std::int64_t>(run.first_nan);
      notes_.first_nan_time_line = line_ + static_cast<std::int64_t>(run.first_nan);
    }
    if (run.falls > 0) {
      if (notes_.fall_count == 0) {
        notes_.first_fall_point = start + static_cast<std::int64_t>(run.first_fall);
        notes_.first_fall_line = line_ + static_cast<std::int64_t>(run.first_fall);
      }
      notes_.fall_count += static_cast<std::int64_t>(run.falls);
    }
    last_time_ = part.t[first + m - 1];
  } else {
    for (std::size_t j = 0; j < m; ++j)
      note_time(part.t[first + j], start + static_cast<std::int64_t>(j), line_ + static_cast<std::int64_t>(j));
  }
  line_ += static_cast<std::int64_t>(m);
  taken_bytes_ += run.end - line_start(k);
}

void SeriesScanner::feed_lines(std::string_view piece) {
  while (!piece.empty() && !too_many_) {
    const void* nl = std::memchr(piece.data(), '\n', piece.size());
    if (nl == nullptr) {
      pending_.append(piece);
      if (pending_.size() > kMaxHeldLine) cut_long_line();
      return;
    }
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - piece.data());
    if (pending_.empty()) {
      const std::string_view line = piece.substr(0, n);
      if (!(at_plain_line_start() && plain_line(line))) take_line_piece(line, true);
    } else {
      pending_.append(piece.substr(0, n));
      take_line_piece(pending_, true);
      taken_bytes_ += pending_.size() - n;
      pending_.clear();
    }
    taken_bytes_ += n + 1;
    piece.remove_prefix(n + 1);
  }
}

// The usual line, "time value" and nothing or blanks after, read in one
// pass; false, with nothing changed, for every other line, which the general
// way reads.
bool SeriesScanner::plain_line(std::string_view s) {
  return list_ == ',' ? plain_line_with<',', '.'>(s) : plain_line_with<';', ','>(s);
}

// The marks as constants: the usual line is read without looking them up.
template <char List, char Point>
bool SeriesScanner::plain_line_with(std::string_view s) {
  float t = 0.0f;
  float x = 0.0f;
  std::string_view x_text;
  if (!read_plain<List, Point>(s, t, x, x_text)) return false;
  if (full()) {
    too_many_ = true;
    return true;
  }
  spread_.see(x, x_text, line_);
  store_.t.push_back(t);
  store_.x.push_back(x);
  const std::int64_t point = store_.npts++;
  if (point == kEstimateAfter && expected_bytes_ > 0) reserve_for_the_file(store_, expected_bytes_, taken_bytes_);
  note_time(t, point, line_);
  ++line_;
  return true;
}

bool SeriesScanner::plain_pair(std::string_view s, float& t, float& x, std::string_view& x_text) const {
  return list_ == ',' ? read_plain<',', '.'>(s, t, x, x_text) : read_plain<';', ','>(s, t, x, x_text);
}

// A line that has grown past kMaxHeldLine without its end: the part up to
// its last separator is taken now (a blank, a comma or a slash; a cut just
// after one changes nothing, the read resumes in the same state).  A line
// that is not read (a comment, a line after the data) is taken whole but for
// a last CR, which may belong to a CR LF line end.  A token longer than
// kMaxToken is taken for one that is no number.
void SeriesScanner::cut_long_line() {
  std::size_t keep_from = 0;
  if (mode_ == Mode::stopped || skip_line_ || (mode_ == Mode::header && (in_line_ || pending_[0] == '#'))) {
    keep_from = pending_.back() == '\r' ? pending_.size() - 1 : pending_.size();
  } else {
    std::size_t b = pending_.size();
    while (b > unsplit_ && !separates(pending_[b - 1])) --b;
    if (b == unsplit_) {
      // No separator since the last look: the first token runs on.
      unsplit_ = pending_.size();
      if (pending_.size() <= kMaxToken) return;
      if (mode_ == Mode::header) mode_ = Mode::data;
      stop(pending_, std::string_view(pending_).substr(0, 200));
      keep_from = pending_.back() == '\r' ? pending_.size() - 1 : pending_.size();
    } else {
      keep_from = b;
    }
  }
  unsplit_ = 0;
  if (keep_from == 0) return;
  take_line_piece(std::string_view(pending_).substr(0, keep_from), false);
  pending_.erase(0, keep_from);
  taken_bytes_ += keep_from;
}

SeriesScan SeriesScanner::finish() {
  if (too_many_) return SeriesScan::too_many_pairs;
  // A file of a byte-order mark alone is empty: no last line to take.
  if (!started_ && without_byte_order_mark(pending_).empty()) pending_.clear();
  if (!pending_.empty() || in_line_) {
    const std::string last = std::move(pending_);
    pending_.clear();
    take_line_piece(last, true);
  }
  spread_.note(notes_);
  if (mode_ == Mode::header) return SeriesScan::eof_in_header;
  if (mode_ == Mode::data && item_ > 0) notes_.dropped_line = open_line_ != 0 ? open_line_ : pair_line_;
  return SeriesScan::ok;
}

void SeriesScanner::take_line_piece(std::string_view s, bool line_ends) {
  if (line_ends && !s.empty() && s.back() == '\r') s.remove_suffix(1);
  if (!started_) {
    started_ = true;
    // A mark before the first line would hide a "#" in column 1 and end
    // the data before it started.
    s = without_byte_order_mark(s);
  }
  // A CR inside a line matters only where the data end (see hint_for) and
  // in the header, which a file of CR line ends never leaves.
  if (mode_ == Mode::header && s.find('\r') != std::string_view::npos) notes_.bare_cr = true;
  if (mode_ == Mode::header && !in_line_) {
    if (!s.empty() && s[0] == '#') {
      saw_header_ = true;
      skip_line_ = true;
    } else {
      mode_ = Mode::data;
    }
  }
  if (mode_ == Mode::data && !skip_line_) {
    read_data(s);
  } else if (mode_ == Mode::data && after_pair_) {
    check_extra(s, 0);
  }
  if (mode_ == Mode::stopped && !line_nonblank_ && line_ > notes_.stop_line) {
    for (char c : s)
      if (!is_blank(c) && c != '\r') {
        line_nonblank_ = true;
        break;
      }
  }
  if (line_ends) {
    end_line();
  } else {
    in_line_ = true;
  }
}

// The free-format read of the open pair, continued over this piece.
void SeriesScanner::read_data(std::string_view s) {
  const char* const base = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  for (;;) {
    if (item_ >= 2) {
      complete_pair();
      check_extra(s, i);
      return;
    }
    while (i < n && is_blank(s[i])) ++i;
    if (i == n) return;  // the read goes on with the next line
    if (pending_comma_) {
      pending_comma_ = false;
      if (s[i] == list_) {
        ++i;
        continue;
      }
    }
    if (s[i] == list_) {  // nothing before this comma: a null value
      if (item_ == 0) pair_line_ = line_;
      ++item_;
      ++i;
      continue;
    }
    if (s[i] == '/') {
      if (item_ == 0) pair_line_ = line_;
      complete_pair();
      return;
    }
    // The usual token, a plain number ending at a separator, is converted
    // in the same pass that finds its end; it has no repeat form, so the
    // general way below would read it alike.
    float v = 0.0f;
    const char* after = decimal(base + i, base + n, v);
    if (after != nullptr && (after == base + n || separates(*after))) {
      if (item_ == 0) pair_line_ = line_;
      if (item_ == 1) spread_.see(v, std::string_view(base + i, static_cast<std::size_t>(after - (base + i))), line_);
      value_[item_++] = v;
      i = static_cast<std::size_t>(after - base);
      pending_comma_ = item_ < 2;
      continue;
    }
    std::size_t j = i;
    while (j < n && !separates(s[j])) ++j;
    const std::string_view token = s.substr(i, j - i);
    std::string_view number = token;
    std::int32_t count = repeat_count(token, number);
    const bool null_values = count > 0 && number.empty();  // r*
    if (count < 0 || (!null_values && !parse_real(number, v, point_))) {
      stop(s, token);
      return;
    }
    if (count == 0) count = 1;
    if (item_ == 0) pair_line_ = line_;
    for (; count > 0 && item_ < 2; --count, ++item_)
      if (!null_values) value_[item_] = v;
    i = j;
    pending_comma_ = item_ < 2;
  }
}

// After a pair, on its line: a further number (a third column, or the rest
// of a number cut by a decimal comma or a thousands separator) is noted.
void SeriesScanner::check_extra(std::string_view s, std::size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  if (i < s.size() && s[i] == list_) {
    ++i;
    while (i < s.size() && is_blank(s[i])) ++i;
  }
  if (i == s.size()) return;  // blanks so far: a later piece of the line decides
  after_pair_ = false;
  if (!number_at(s, i, list_, point_)) return;
  if (notes_.extra_count++ == 0) {
    notes_.extra_line = line_;
    notes_.extra_with_comma = point_ == '.' && s.find(',') != std::string_view::npos;
  }
}

void SeriesScanner::note_time(float t, std::int64_t point, std::int64_t line) {
  if (std::isnan(t) && notes_.first_nan_time_point < 0) {
    notes_.first_nan_time_point = point;
    notes_.first_nan_time_line = line;
  }
  if (t < last_time_ && notes_.fall_count++ == 0) {
    notes_.first_fall_point = point;
    notes_.first_fall_line = line;
  }
  last_time_ = t;
}

void SeriesScanner::complete_pair() {
  if (full()) {
    too_many_ = true;
    return;
  }
  const float t = value_[0];
  store_.t.push_back(t);
  store_.x.push_back(value_[1]);
  const std::int64_t point = store_.npts++;
  if (point == kEstimateAfter && expected_bytes_ > 0) reserve_for_the_file(store_, expected_bytes_, taken_bytes_);
  if (open_line_ != 0) {
    if (notes_.one_number_count++ == 0) {
      notes_.one_number_line = open_line_;
      notes_.one_number_partner = line_;
    }
    open_line_ = 0;
  }
  note_time(t, point, pair_line_);
  item_ = 0;
  value_[0] = value_[1] = 0.0f;
  pending_comma_ = false;
  skip_line_ = true;  // whatever follows the pair on its line is ignored
  after_pair_ = true;
}

// Room for the pairs the whole file will likely hold, from the bytes per
// pair so far, with a margin: growth by doubling would leave up to twice the
// memory the series needs.  Room never touched takes no memory.

void SeriesScanner::stop(std::string_view s, std::string_view token) {
  mode_ = Mode::stopped;
  skip_line_ = true;
  after_pair_ = false;
  notes_.stop_line = line_;
  notes_.stop_token = std::string(token.substr(0, 200));
  notes_.hint = hint_for(s, token, store_.npts, saw_header_);
  if (s.find('\r') != std::string_view::npos) notes_.bare_cr = true;
  item_ = 0;
  open_line_ = 0;
}

void SeriesScanner::end_line() {
  if (mode_ == Mode::data && !skip_line_ && item_ > 0 && open_line_ == 0) open_line_ = line_;
  if (mode_ == Mode::stopped && line_nonblank_) ++notes_.unread_lines;
  ++line_;
  in_line_ = false;
  skip_line_ = false;
  after_pair_ = false;
  line_nonblank_ = false;
}

SeriesScan scan_series(std::string_view text, SeriesStore& store, SeriesNotes* notes, std::size_t piece, int threads) {
  SeriesScanner scanner(store);
  scanner.expect_bytes(text.size());
  scanner.use_threads(threads, 0);
  if (piece == 0) piece = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += piece) scanner.feed(text.substr(at, piece));
  const SeriesScan result = scanner.finish();
  if (notes != nullptr) *notes = scanner.notes();
  return result;
}

}  // namespace kelvaron
