#include "analysis/config_reader.h"

#include <string>

#include "analysis/printable.h"
#include "analysis/real_number.h"
#include "analysis/text_rules.h"
#include "analysis/variance_limits.h"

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

// A short, printable excerpt of offending input for a message.
constexpr std::size_t kExcerptLength = 40;
std::string excerpt(std::string_view s) {
  std::string out = printable(s.substr(0, kExcerptLength));
  if (s.size() > kExcerptLength) out += "...";
  return out;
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

  bool parse(Cfg& cfg) {
    if (!find_group()) return false;
    int alpha_line = 0;
    for (;;) {
      skip_space();
      if (done()) break;
      if (peek() == '/') return check_alpha(cfg, alpha_line);
      if (peek() == '&') {
        ++pos;
        const std::string_view name = read_name();
        if (equals_nocase(name, "end")) return check_alpha(cfg, alpha_line);
        return fail("unexpected &" + excerpt(name) + " inside group &cfg (it ends with / or &end)");
      }
      if (peek() == ',') {
        ++pos;
        continue;
      }
      if (!is_letter(peek())) return fail("a value without a key: " + excerpt(read_token()));
      const std::string key(read_name());
      skip_blanks();
      if (peek() != '=') return fail("missing = after " + excerpt(key));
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
        skip_space();
        if (peek() == ',') ++pos;
        ++slot;
      }
    }
    at_last_line();
    return fail("the file ends inside group &cfg (it must end with / or &end)");
  }

  bool check_alpha(const Cfg& cfg, int alpha_line) {
    if (cfg.varconf != 0 && !alpha_allowed(cfg.alpha)) {
      // The line of the value in force; the group end when the value is the
      // record's own.
      if (alpha_line != 0) line = alpha_line;
      return fail(alpha_refusal(cfg.alpha));
    }
    return true;
  }
};

}  // namespace

std::optional<ConfigError> parse_config(std::string_view text, Cfg& cfg) {
  Parser parser;
  parser.text = without_byte_order_mark(text);
  parser.parse(cfg);
  return parser.error;
}

std::string config_diagnostic(const std::string& path, const ConfigError& error) {
  return printable(path) + ":" + std::to_string(error.line) + ": " + error.message;
}

}  // namespace kelvaron
