#include "input/config_reader.h"

#include <cstdint>
#include <string>
#include <utility>

#include "common/printable.h"
#include "input/real_number.h"
#include "input/text_rules.h"

namespace kelvaron {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

// A column number: digits alone, 1 to 2^31 - 1.
bool parse_column_number(std::string_view token, std::int32_t& out) {
  if (token.empty() || token.size() > 10) return false;
  std::int64_t n = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 2147483647) return false;
  out = static_cast<std::int32_t>(n);
  return true;
}

struct Parser {
  std::span<const ConfigKey> keys;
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
  // Per key of the table: its last value.
  std::vector<std::optional<GivenValue>> given;

  bool done() const { return pos >= text.size(); }
  char peek(std::size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
  bool at_eol() const { return !done() && at_line_end(text.data() + pos, text.data() + text.size()); }
  bool at_blank() const { return !done() && (text[pos] == ' ' || text[pos] == '\t'); }
  // A value ends at a blank, a comma, a comment, the line end or the group
  // end ("/" or "&end"; no number or logical value holds a "&").
  bool at_separator() const { return separator_at(pos); }
  bool separator_at(std::size_t i) const {
    if (i >= text.size()) return true;
    const char c = text[i];
    return c == ' ' || c == '\t' || at_line_end(text.data() + i, text.data() + text.size()) || c == ',' ||
           c == '/' || c == '!' || c == '&';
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
  // when it is meant as the next key (a key of the table, or nothing the
  // key could take), so that "tseg = 5 alpha" reports the missing "=" after
  // alpha rather than a second value for tseg.
  bool at_next_key(const ConfigKey& key) const {
    if (!is_letter(peek())) return false;
    std::size_t end = pos;
    while (end < text.size() && is_name_char(text[end])) ++end;
    if (find_config_key(text.substr(pos, end - pos), keys)) return true;
    std::size_t token_end = pos;  // looks ahead only
    while (!separator_at(token_end)) ++token_end;
    const std::string_view token = text.substr(pos, token_end - pos);
    float real = 0.0f;
    logical flag = 0;
    std::int32_t column = 0;
    switch (key.type) {
      case KeyType::real:
      case KeyType::real_list: return !parse_real(token, real);
      case KeyType::flag: return !parse_logical(token, flag);
      case KeyType::column: return !parse_column_number(token, column);
      case KeyType::text:
      case KeyType::text_list: return true;
    }
    return true;
  }

  // One value of `key`'s type (one item of a list).
  bool read_value(const ConfigKey& key, std::string_view name, KeyValue& out) {
    switch (key.type) {
      case KeyType::real:
      case KeyType::real_list: {
        float v = 0.0f;
        if (!read_real_value(name, v)) return false;
        if (key.type == KeyType::real) {
          out = v;
        } else {
          std::get<std::vector<float>>(out).push_back(v);
        }
        return true;
      }
      case KeyType::text:
      case KeyType::text_list: {
        std::string v;
        if (!read_text_value(name, v)) return false;
        if (key.type == KeyType::text) {
          out = std::move(v);
        } else {
          std::get<std::vector<std::string>>(out).push_back(std::move(v));
        }
        return true;
      }
      case KeyType::flag: {
        logical v = 0;
        if (!read_logical_value(name, v)) return false;
        out = v;
        return true;
      }
      case KeyType::column: {
        ColumnRef v;
        if (peek() == '\'' || peek() == '"') {
          if (!read_text_value(name, v.name)) return false;
        } else {
          const std::string_view token = read_token();
          if (!parse_column_number(token, v.number)) {
            return fail("the value of " + std::string(name) +
                        " is neither a column number (1, 2, ...) nor a column name in apostrophes: " + excerpt(token));
          }
        }
        out = std::move(v);
        return true;
      }
    }
    return false;
  }

  // The values after "=": for a key of one value, one, possibly null (a
  // comma with nothing before it is a null value); for a list, its items,
  // none at all leaving the key as it was.  The key's last value is taken
  // as given.
  bool read_values(const ConfigKey& key, const std::string& name) {
    const bool list = key.type == KeyType::real_list || key.type == KeyType::text_list;
    KeyValue value;
    if (key.type == KeyType::real_list) value = std::vector<float>();
    if (key.type == KeyType::text_list) value = std::vector<std::string>();
    int slot = 1;
    int items = 0;
    bool empty_item = false;  // a list: a comma with no item before it
    std::size_t first = 0;
    int first_line = 0;
    for (;;) {
      skip_space();
      if (done() || peek() == '/' || peek() == '&' || at_assignment()) break;
      if (peek() == ',') {
        ++pos;
        ++slot;
        empty_item = true;
        continue;
      }
      if (list && items > 0) {
        if (peek() == '#') return fail_hash();
        if (at_next_key(key)) break;
      } else if (slot > 1 && !list) {
        if (peek() == '#') return fail_hash();
        if (at_next_key(key)) break;
        return fail("more than one value for " + excerpt(name));
      }
      if (list && empty_item) {
        return fail("the list of " + excerpt(name) + " holds an empty value (a comma with nothing before it)");
      }
      if (items == 0) {
        first = pos;
        first_line = line;
      }
      if (!read_value(key, name, value)) return false;
      ++items;
      value_key = name;
      value_end = pos;
      skip_space();
      if (peek() == ',') ++pos;
      ++slot;
    }
    if (items > 0) {
      given[static_cast<std::size_t>(&key - keys.data())] =
          GivenValue{std::move(value), first_line, std::string(text.substr(first, value_end - first))};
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

  bool parse() {
    given.assign(keys.size(), std::nullopt);
    if (!find_group()) return false;
    for (;;) {
      skip_space();
      if (done()) break;
      if (peek() == '/') {
        ++pos;
        note_group_end("/");
        return true;
      }
      if (peek() == '&') {
        ++pos;
        const std::string_view name = read_name();
        if (equals_nocase(name, "end")) {
          note_group_end(std::string(1, '&').append(name));
          return true;
        }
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
      const ConfigKey* which = find_config_key(key, keys);
      if (which == nullptr) return fail("unknown key " + excerpt(key) + " (the keys are " + key_names(keys) + ")");
      ++pos;
      if (!read_values(*which, key)) return false;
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
    if (find_config_key(key, keys) == nullptr) {
      if (!value_key.empty() && only_blanks(value_end, name_start)) {
        return fail("the value of " + value_key + " is followed by " + excerpt(key) +
                    ", which is neither a value nor a key (a value takes no unit; a comment starts with !)");
      }
      return fail(excerpt(key) + " is not a key (the keys are " + key_names(keys) + ")");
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
};

}  // namespace

GroupRead read_group(std::string_view text, std::span<const ConfigKey> keys) {
  Parser parser;
  parser.keys = keys;
  parser.text = without_byte_order_mark(text);
  GroupRead read;
  if (!parser.parse()) read.error = std::move(parser.error);
  read.notes = std::move(parser.notes);
  read.given = std::move(parser.given);
  return read;
}

std::optional<ConfigError> settle_config(std::span<const std::optional<GivenValue>> given, int end_line, Cfg& cfg,
                                         Warnings& warnings) {
  const std::span<const ConfigKey> keys = config_keys();
  cfg.key_lines.assign(keys.size(), 0);
  for (std::size_t i = 0; i < keys.size() && i < given.size(); ++i) {
    if (!given[i]) continue;
    store_value(keys[i], given[i]->value, cfg);
    cfg.key_lines[i] = given[i]->line > 0 ? given[i]->line : -1;
  }
  // The checks see the whole group, in the order of the table.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].check == nullptr) continue;
    const GivenValue* value = i < given.size() && given[i] ? &*given[i] : nullptr;
    KeyVerdict verdict = keys[i].check(cfg, value);
    const int line = value != nullptr ? value->line : end_line;
    if (!verdict.warning.empty()) warnings.push_back({"", line, std::move(verdict.warning)});
    if (!verdict.error.empty()) return ConfigError{line, std::move(verdict.error)};
  }
  return std::nullopt;
}

std::optional<ConfigError> parse_config(std::string_view text, Cfg& cfg, ConfigNotes* notes,
                                        std::span<const std::optional<GivenValue>> overrides) {
  GroupRead read = read_group(text, config_keys());
  if (!read.error) {
    for (std::size_t i = 0; i < overrides.size() && i < read.given.size(); ++i)
      if (overrides[i]) read.given[i] = overrides[i];
    read.error = settle_config(read.given, read.notes.end_line, cfg, read.notes.warnings);
    read.notes.key_lines = cfg.key_lines;
  }
  if (notes != nullptr) *notes = std::move(read.notes);
  return read.error;
}

bool holds_config_group(std::string_view text) {
  Parser parser;
  parser.text = without_byte_order_mark(text);
  return parser.find_group();
}

std::string config_diagnostic(const std::string& path, const ConfigError& error) {
  return printable(path) + ":" + std::to_string(error.line) + ": " + error.message;
}

std::optional<ConfigError> check_file_names(const Cfg& cfg, int end_line) {
  for (const ConfigKey& key : config_keys()) {
    if (key.needed.empty()) continue;
    const auto* field = std::get_if<std::string Cfg::*>(&key.field);
    if (field != nullptr && (cfg.**field).empty()) {
      return ConfigError{end_line, "no " + std::string(key.name) + " in group &cfg: " + std::string(key.needed)};
    }
  }
  return std::nullopt;
}

}  // namespace kelvaron
