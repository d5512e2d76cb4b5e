#include "input/config_reader.h"

#include <cstdio>
#include <string>

#include "common/printable.h"
#include "input/alpha_refusal.h"
#include "input/real_number.h"
#include "input/text_rules.h"
#include "stats/variance_limits.h"
#include "base/fp_model.h"

namespace kelvaron {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

enum class Key { tseg, fnin, alpha, fnout, varconf };

std::optional<Key> find_key(std::string_view name) {
  if (equals_nocase(name, "tseg")) return Key::tseg;
  if (equals_nocase(name, "fnin")) return Key::fnin;
  if (equals_nocase(name, "alpha")) return Key::alpha;
  if (equals_nocase(name, "fnout")) return Key::fnout;
  if (equals_nocase(name, "varconf")) return Key::varconf;
  return std::nullopt;
}


// An optional period, T or F in either case, further letters and an
// optional closing period: .true., F, true, .t.
bool parse_logical(std::string_view token, logical& out) {
  std::size_t i = 0;
  if (i < token.size() && token[i] == '.') ++i;
  const char tf = i < token.size() ? ascii_lower(token[i]) : '\0';
  if (tf != 't' && tf != 'f') return false;
  ++i;
  while (i < token.size() && is_letter(token[i])) ++i;
  if (i < token.size() && token[i] == '.') ++i;
  if (i != token.size()) return false;
  out = tf == 't' ? 1 : 0;
  return true;
}

struct Parser {
  std::string_view text;
  std::size_t pos = 0;
  int line = 1;
  std::optional<ConfigError> error;
  ConfigNotes notes;
  // The last quoted value, to tell a missing closing mark from a missing
  // "=": where it ended, its key, its mark and its text.
  std::size_t text_value_end = std::string_view::npos;
  std::string text_value_key;
  char text_value_mark = '\0';
  std::string text_value;
  // The key of the last value read, and where it ended.
  std::string value_key;
  std::size_t value_end = 0;
  std::string alpha_token;

  bool done() const { return pos >= text.size(); }
  char peek(std::size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
  bool at_eol() const { return !done() && at_line_end(text.data() + pos, text.data() + text.size()); }
  bool at_blank() const { return !done() && (text[pos] == ' ' || text[pos] == '\t'); }
  // A value ends at a blank, a comma, a comment, the line end or the group
  // end ("/" or "&end"; no number or logical value holds a "&").
  bool at_separator() const {
    return done() || at_blank() || at_eol() || text[pos] == ',' || text[pos] == '/' || text[pos] == '!' ||
           text[pos] == '&';
  }

  void advance() {
    if (text[pos] == '\n') ++line;
    ++pos;
  }
  void skip_blanks() {
    while (at_blank()) ++pos;
  }
  // Blanks, line ends and comments.
  void skip_space() {
    for (;;) {
      if (at_blank() || at_eol()) {
        advance();
      } else if (!done() && text[pos] == '!') {
        while (!done() && text[pos] != '\n') ++pos;
      } else {
        return;
      }
    }
  }
  void next_line() {
    while (!done() && text[pos] != '\n') ++pos;
    if (!done()) advance();
  }

  // At the end of the text: report the last line, not the empty one after
  // a final line end.
  void at_last_line() {
    if (line > 1 && text.back() == '\n') --line;
  }

  bool fail(std::string message) {
    error = ConfigError{line, std::move(message)};
    return false;
  }

  std::string_view read_name() {
    const std::size_t start = pos;
    while (!done() && is_name_char(text[pos])) ++pos;
    return text.substr(start, pos - start);
  }

  std::string_view read_token() {
    const std::size_t start = pos;
    while (!at_separator()) ++pos;
    return text.substr(start, pos - start);
  }

  // Skips the lines before the group; true at the first character after
  // "&cfg".
  bool find_group() {
    while (!done()) {
      skip_blanks();
      if (peek() == '&') {
        ++pos;
        const std::string_view name = read_name();
        if (equals_nocase(name, "cfg") && (done() || at_blank() || at_eol())) return true;
      }
      next_line();
    }
    at_last_line();
    return fail("no group &cfg in the file (it must hold a line starting with &cfg)");
  }

  // True when a key name followed by "=" starts here: the next assignment.
  bool at_assignment() const {
    std::size_t i = pos;
    if (i >= text.size() || !is_letter(text[i])) return false;
    while (i < text.size() && is_name_char(text[i])) ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i < text.size() && text[i] == '=';
  }

  bool read_text_value(std::string_view key, std::string& field) {
    const char mark = peek();
    if (mark != '\'' && mark != '"') {
      return fail("the value of " + std::string(key) + " must be enclosed in apostrophes or quotation marks: " +
                  excerpt(read_token()));
    }
    ++pos;
    std::string value;
    for (;;) {
      if (done() || at_eol()) return fail("the value of " + std::string(key) + " has no closing " + mark);
      const char c = text[pos++];
      if (c == mark) {
        if (peek() != mark) break;
        ++pos;
      }
      value += c;
    }
    if (value.find('\0') != std::string::npos) return fail("the value of " + std::string(key) + " holds a NUL character");
    text_value_end = pos;
    text_value_key = std::string(key);
    text_value_mark = mark;
    text_value = value;  // as written, for the message on a missing closing mark
    // Trailing blanks are not part of a name; blanks before and inside it are.
    value.erase(value.find_last_not_of(' ') + 1);
    field = std::move(value);
    return true;
  }

  bool read_real_value(std::string_view key, float& field) {
    const std::string_view token = read_token();
    if (!parse_real(token, field)) {
      return fail("the value of " + std::string(key) + " is not a number: " + excerpt(token));
    }
    if (equals_nocase(key, "alpha")) alpha_token = std::string(token);
    return true;
  }

  bool read_logical_value(std::string_view key, logical& field) {
    const std::string_view token = read_token();
    if (!parse_logical(token, field)) {
      return fail("the value of " + std::string(key) + " is not a logical value (T or F): " + excerpt(token));
    }
    return true;
  }

  // After a key's value, a name where a further value would stand: true
  // when it is meant as the next key (one of the five, or nothing the key
  // could take), so that "tseg = 5 alpha" reports the missing "=" after
  // alpha rather than a second value for tseg.
  bool at_next_key(Key key) const {
    if (!is_letter(peek())) return false;
    std::size_t end = pos;
    while (end < text.size() && is_name_char(text[end])) ++end;
    if (find_key(text.substr(pos, end - pos))) return true;
    Parser probe = *this;  // looks ahead only
    const std::string_view token = probe.read_token();
    float real = 0.0f;
    logical flag = 0;
    switch (key) {
      case Key::tseg:
      case Key::alpha: return !parse_real(token, real);
      case Key::varconf: return !parse_logical(token, flag);
      case Key::fnin:
      case Key::fnout: return true;
    }
    return true;
  }

  // "#" where a comment was meant: the comment mark is "!".
  bool fail_hash() { return fail("# does not start a comment in the configuration: the comment mark is !"); }

  // At the group end: text after it on its line is not read.
  void note_group_end(std::string_view mark) {
    notes.end_line = line;
    std::size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t last = i;
    while (last < text.size() && text[last] != '\n') ++last;
    while (last > i && (text[last - 1] == '\r' || text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    if (last == i || text[i] == '!') return;
    notes.warnings.push_back({"", line,
                              "the group ends at " + std::string(mark) + " and the rest of this line, \"" +
                                  excerpt(text.substr(i, last - i)) + "\", is not read (a comment starts with !)"});
  }

  bool end_group(Cfg& cfg, int alpha_line, std::string_view mark) {
    note_group_end(mark);
    return check_alpha(cfg, alpha_line);
  }

  bool parse(Cfg& cfg) {
    if (!find_group()) return false;
    int alpha_line = 0;
    for (;;) {
      skip_space();
      if (done()) break;
      if (peek() == '/') {
        ++pos;
        return end_group(cfg, alpha_line, "/");
      }
      if (peek() == '&') {
        ++pos;
        const std::string_view name = read_name();
        if (equals_nocase(name, "end")) return end_group(cfg, alpha_line, std::string(1, '&').append(name));
        return fail("unexpected &" + excerpt(name) + " inside group &cfg (it ends with / or &end)");
      }
      if (peek() == ',') {
        ++pos;
        continue;
      }
      if (peek() == '#') return fail_hash();
      if (!is_letter(peek())) return fail("a value without a key: " + excerpt(read_token()));
      const std::size_t name_start = pos;
      const std::string key(read_name());
      skip_blanks();
      if (peek() != '=') return fail_missing_equals(name_start, key);
      const std::optional<Key> which = find_key(key);
      if (!which) return fail("unknown key " + excerpt(key) + " (the keys are tseg, fnin, alpha, fnout and varconf)");
      ++pos;
      // The values after "=": one, possibly null.  A comma with nothing
      // before it is a null value.
      int slot = 1;
      for (;;) {
        skip_space();
        if (done() || peek() == '/' || peek() == '&' || at_assignment()) break;
        if (peek() == ',') {
          ++pos;
          ++slot;
          continue;
        }
        if (slot > 1) {
          if (peek() == '#') return fail_hash();
          if (at_next_key(*which)) break;
          return fail("more than one value for " + excerpt(key));
        }
        bool ok = true;
        switch (*which) {
          case Key::tseg: ok = read_real_value(key, cfg.tseg); break;
          case Key::alpha:
            alpha_line = line;
            ok = read_real_value(key, cfg.alpha);
            break;
          case Key::fnin: ok = read_text_value(key, cfg.fnin); break;
          case Key::fnout: ok = read_text_value(key, cfg.fnout); break;
          case Key::varconf: ok = read_logical_value(key, cfg.varconf); break;
        }
        if (!ok) return false;
        value_key = key;
        value_end = pos;
        skip_space();
        if (peek() == ',') ++pos;
        ++slot;
      }
    }
    at_last_line();
    return fail("the file ends inside group &cfg (it must end with / or &end)");
  }

  // A name without "=" after it: a key whose "=" is missing, or something
  // else that the plain message would misname.
  bool fail_missing_equals(std::size_t name_start, const std::string& key) {
    // 'a.txt, fnout = 'b.txt': the mark that closed the first value was
    // meant to open the second.
    if (name_start == text_value_end && text_value.find('=') != std::string::npos) {
      line = line_of(name_start);
      const std::string mark(1, text_value_mark);
      return fail("the value of " + text_value_key + " has no closing " + mark + " before the next key: it reads as " +
                  mark + excerpt(text_value) + mark);
    }
    if (!find_key(key)) {
      if (!value_key.empty() && only_blanks(value_end, name_start)) {
        return fail("the value of " + value_key + " is followed by " + excerpt(key) +
                    ", which is neither a value nor a key (a value takes no unit; a comment starts with !)");
      }
      return fail(excerpt(key) + " is not a key (the keys are tseg, fnin, alpha, fnout and varconf)");
    }
    return fail("missing = after " + excerpt(key));
  }

  // Blanks and tabs alone between `from` and `to`: a name right after a
  // value, as a unit would stand.
  bool only_blanks(std::size_t from, std::size_t to) const {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i)
      if (text[i] != ' ' && text[i] != '\t') return false;
    return true;
  }

  int line_of(std::size_t at) const {
    int n = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) n += text[i] == '\n';
    return n;
  }

  bool check_alpha(const Cfg& cfg, int alpha_line) {
    if (cfg.varconf != 0 && !alpha_allowed(cfg.alpha)) {
      // The line of the value in force; the group end when the value is the
      // record's own.
      if (alpha_line != 0) line = alpha_line;
      return fail(alpha_refusal(cfg.alpha));
    }
    // 0.95 where 0.05 was meant: a confidence level for the significance
    // level gives limits that hold 5 % of the time.
    if (cfg.varconf != 0 && cfg.alpha > 0.5f && alpha_line != 0) {
      const double level = fp::sub(1.0, wide(cfg.alpha));
      notes.warnings.push_back({"", alpha_line,
                                "alpha = " + excerpt(alpha_token) + " is the significance level: it gives " +
                                    shown(fp::mul(100.0, level)) + " % limits for the variance (" +
                                    shown(fp::mul(100.0, wide(cfg.alpha))) + " % limits are alpha = " + shown(level) +
                                    ")"});
    }
    return true;
  }

  static std::string shown(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", v);
    return buffer;
  }
};

}  // namespace

std::optional<ConfigError> parse_config(std::string_view text, Cfg& cfg, ConfigNotes* notes) {
  Parser parser;
  parser.text = without_byte_order_mark(text);
  parser.parse(cfg);
  if (notes != nullptr) *notes = std::move(parser.notes);
  return parser.error;
}

std::string config_diagnostic(const std::string& path, const ConfigError& error) {
  return printable(path) + ":" + std::to_string(error.line) + ": " + error.message;
}

std::optional<ConfigError> check_file_names(const Cfg& cfg, int end_line) {
  if (cfg.fnin.empty()) {
    return ConfigError{end_line, "no fnin in group &cfg: it names the series file to read (fnin = 'core.txt')"};
  }
  if (cfg.fnout.empty()) {
    return ConfigError{end_line, "no fnout in group &cfg: it names the result file to write (fnout = 'core.res')"};
  }
  return std::nullopt;
}

}  // namespace kelvaron
