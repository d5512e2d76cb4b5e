/*
 * Turns the process's arguments into a CommandLine by one pass from left to right, and lists the
 * same options for the usage text. Both work from the rows that config_keys() returns, so parsing
 * and help follow one table. Each argument is sorted into a series, an answer such as the help,
 * one of the options that are no key, or a key, whose text option_value converts by the key's
 * type. The index into the arguments is shared with the step that fetches a value, and errors are
 * held back until the pass ends. The keys' values land in slots that run parallel to the table.
 */
#include "driver/command_line.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "common/printable.h"
#include "driver/usage.h"
#include "input/real_number.h"

namespace kelvaron {

namespace {

// Tells a key by the Cfg member it fills, not by its name. The row's field is a variant of member
// pointers, so a key of another type gives a null get_if and thus false.
bool is_field(const ConfigKey& key, std::string Cfg::*field) {
  const auto* f = std::get_if<std::string Cfg::*>(&key.field);
  return f != nullptr && *f == field;
}

// The options that are not keys, and the keys' second names.  "limits"
// stands for varconf: the word the user thinks of.
struct Alias {
  // Both names are written without dashes. The key must be the name of a table row, or the option
  // ends as an unknown one; aliases_of lists a --no- form too, so the row should be a logical key.
  std::string_view name;
  std::string_view key;
};
constexpr Alias kAliases[] = {{"limits", "varconf"}};

// Where an option's canonical name is counted, to refuse one given twice.
class Seen {
 public:
  // True the first time a name comes, which also records it; false on each later call with that
  // name.
  bool first(std::string name) {
    if (std::find(names_.begin(), names_.end(), name) != names_.end()) return false;
    names_.push_back(std::move(name));
    return true;
  }

 private:
  std::vector<std::string> names_;
};

// Appended piece by piece: g++ 12 takes "'" + std::string for an
// overlapping copy (-Wrestrict).
std::string quoted_arg(std::string_view s) {
  std::string q = "'";
  q.append(printable(s));
  q.append("'");
  return q;
}

// The result is a view into the caller's text and lives no longer than that. Text of blanks and
// tabs alone gives an empty view.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The items of a list argument, split at its commas; false when one is empty.
bool list_items(std::string_view arg, std::vector<std::string_view>& items) {
  // "1, 2" gives "1" and "2". An empty argument, "1,,2" and "1," all return false: after a last
  // comma the rest is empty and is still looked at as an item. Items found before the empty one
  // stay in the vector, so it is of use only after true.
  for (;;) {
    const std::size_t comma = arg.find(',');
    const std::string_view item = trimmed(arg.substr(0, comma));
    if (item.empty()) return false;
    items.push_back(item);
    if (comma == std::string_view::npos) return true;
    arg.remove_prefix(comma + 1);
  }
}

std::string_view metavariable(const ConfigKey& key) {
  // The series and the result are text keys, so they have to be picked out before the switch,
  // which would call them TEXT.
  if (is_field(key, &Cfg::fnin)) return "SERIES";
  if (is_field(key, &Cfg::fnout)) return "RESULT";
  switch (key.type) {
    case KeyType::real: return "REAL";
    case KeyType::text: return "TEXT";
    case KeyType::flag: return "";
    case KeyType::real_list: return "REAL,...";
    case KeyType::text_list: return "TEXT,...";
    case KeyType::column: return "N|NAME";
  }
  return "";
}

// One line of the option list: the spellings, then the help from column 28
// (on a line of its own below them when they are longer).
std::string option_line(const std::string& spelled, std::string_view help) {
  constexpr std::size_t kColumn = 28;
  std::string s = "  " + spelled;
  // At least two blanks part the spelling from its help. "--varconf, --no-varconf" is 23
  // characters, 25 with the indent, and gets 3 blanks; a spelling over 24 goes on its own line.
  // The test also keeps the unsigned subtraction below from wrapping.
  if (s.size() + 2 > kColumn) {
    s += "\n";
    s.append(kColumn, ' ');
  } else {
    s.append(kColumn - s.size(), ' ');
  }
  return s + std::string(help) + "\n";
}

// The second names of a logical key, both ways: "--limits, --no-limits".
std::string aliases_of(std::string_view key) {
  std::string s;
  for (const Alias& a : kAliases) {
    if (a.key != key) continue;
    const std::string name(a.name);
    s += (s.empty() ? "" : ", ") + ("--" + name + ", --no-" + name);
  }
  return s;
}

}  // namespace

std::optional<UsageError> option_value(const ConfigKey& key, std::string_view option, std::string_view arg,
                                      KeyValue& value) {
  const std::string named = std::string(option) + " " + quoted_arg(arg);
  switch (key.type) {
    case KeyType::real: {
      float v = 0.0f;
      // The caller's value is assigned only after the parse succeeds, here and in the other cases,
      // so an error leaves it as it was.
      if (!parse_real(trimmed(arg), v)) return UsageError{named + ": the value is not a number"};
      value = v;
      return std::nullopt;
    }
    case KeyType::text:
      if (arg.empty()) return UsageError{std::string(option) + " '': the name is empty"};
      value = std::string(arg);
      return std::nullopt;
    case KeyType::column: {
      // Digits alone are a column's number (from 1), anything else its name.
      if (arg.empty()) return UsageError{std::string(option) + " '': the column is empty"};
      ColumnRef c;
      if (arg.find_first_not_of("0123456789") == std::string_view::npos) {
        // The length is tested first: ten digits fit the 64 bits of std::stoll, while a longer row
        // of digits could make it throw. "0" is refused for its range, and eleven digits are
        // refused even when they are leading zeros.
        if (arg.size() > 10 || std::stoll(std::string(arg)) < 1 || std::stoll(std::string(arg)) > 2147483647)
          return UsageError{named + ": a column number is 1 to 2147483647"};
        c.number = static_cast<std::int32_t>(std::stoll(std::string(arg)));
      } else {
        // The argument is not trimmed, so " 3" with its blank is a name and not column 3.
        c.name = std::string(arg);
      }
      value = std::move(c);
      return std::nullopt;
    }
    case KeyType::flag: {
      logical v = 0;
      if (!parse_logical(trimmed(arg), v)) return UsageError{named + ": the value is not T or F"};
      value = v;
      return std::nullopt;
    }
    case KeyType::real_list: {
      std::vector<std::string_view> items;
      if (!list_items(arg, items)) return UsageError{named + ": the list holds an empty item"};
      std::vector<float> v;
      for (std::string_view item : items) {
        float x = 0.0f;
        if (!parse_real(item, x)) return UsageError{named + ": " + quoted_arg(item) + " is not a number"};
        v.push_back(x);
      }
      value = std::move(v);
      return std::nullopt;
    }
    case KeyType::text_list: {
      std::vector<std::string_view> items;
      if (!list_items(arg, items)) return UsageError{named + ": the list holds an empty item"};
      // The items are views into the argument; the value needs strings of its own to outlast it.
      value = std::vector<std::string>(items.begin(), items.end());
      return std::nullopt;
    }
  }
  return UsageError{named + ": a value of an unknown type"};
}

std::optional<UsageError> parse_command_line(std::span<const std::string_view> args, CommandLine& line) {
  const std::span<const ConfigKey> keys = config_keys();
  line = CommandLine{};
  // One slot per row of the table, at the row's own index. plan_runs finds --tseg by the same
  // index, so the two orders must stay equal.
  line.keys.assign(keys.size(), std::nullopt);
  Seen seen;
  std::optional<UsageError> error;
  std::vector<std::string> positional;
  std::optional<std::string> fnin;
  // The first error is kept, and reading goes on only to find --help or
  // --version after it.
  const auto fail = [&error](std::string message) {
    if (!error) error = UsageError{std::move(message)};
  };
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_end || arg == "-" || arg.empty() || arg.front() != '-') {
      positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Comes before the checks of the option, so an earlier error is dropped when the help is asked
    // for. An argument already taken as a value never gets here: in "-o --help" the result is
    // named --help.
    if (const std::optional<std::string> info = info_text(arg)) {
      line.info = *info;
      return std::nullopt;
    }
    const std::string unknown =
        "unknown option " + quoted_arg(arg) + " (a series of that name is given as ./" + printable(arg) + ")";
    // The option's name and, after "=", its value in the same argument.  A
    // short name is one letter after one "-", a long one follows "--".
    std::string_view name;
    std::optional<std::string_view> attached;
    const bool is_long = arg.substr(0, 2) == "--";
    if (is_long) {
      name = arg.substr(2);
      // Only the first "=" splits, so --fnout=a=b has the value "a=b". With "--tseg=" the value is
      // attached but empty, and the next argument is not taken in its place.
      if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
        attached = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      // The dashes are gone from the name by now, so without this "--c" and "--j" would pass for
      // the short options -c and -j below.
      if (name.size() < 2) {
        fail(unknown);
        continue;
      }
    } else if (arg.size() == 2) {
      name = arg.substr(1);
    } else {
      fail(unknown);
      continue;
    }
    const std::string shown = (is_long ? "--" : "-") + std::string(name);
    // The value: attached, or the next argument.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (attached) return attached;
      // Moves the loop's own index on, so that the value is not read again as an option or a
      // series.
      if (i + 1 < args.size()) return args[++i];
      fail(shown + " needs a value");
      return std::nullopt;
    };
    // Takes the canonical name, so -o and --fnout count as one option, as do --limits and
    // --no-varconf.
    const auto once = [&](std::string canonical) {
      if (seen.first(canonical)) return true;
      fail(shown + " is given twice (under this or another name)");
      return false;
    };

    if (name == "c" || name == "config") {
      // The value is fetched before the check for a repeat; otherwise the value of a second -c
      // would be read as a series.
      const std::optional<std::string_view> v = value();
      if (!v || !once("config")) continue;
      if (v->empty()) {
        fail(shown + " '': the name is empty");
        continue;
      }
      line.config = std::string(*v);
      continue;
    }
    if (name == "j" || name == "jobs") {
      const std::optional<std::string_view> v = value();
      if (!v || !once("jobs")) continue;
      int n = 0;
      const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      // The end must be reached, which refuses "4x". An empty value or a number too large for int
      // comes back as an error code.
      if (ec != std::errc() || end != v->data() + v->size() || n < 1 || n > 1024) {
        fail(shown + " " + quoted_arg(*v) + ": the number of jobs is a whole number from 1 to 1024");
        continue;
      }
      line.jobs = n;
      continue;
    }

    // A key: by its name or a second name, -o for fnout; a logical one also
    // as no-KEY.
    if (!is_long && name != "o") {
      fail(unknown);
      continue;
    }
    std::string_view key_name = is_long ? name : "fnout";
    bool negated = false;
    // The prefix goes before the second names are looked up: "--no-limits" becomes "limits", then
    // "varconf", with negated set.
    if (key_name.substr(0, 3) == "no-") {
      key_name.remove_prefix(3);
      negated = true;
    }
    for (const Alias& a : kAliases)
      if (key_name == a.name) key_name = a.key;
    // Points into the table itself, as its distance from the first row is the slot's index below.
    const ConfigKey* key = nullptr;
    for (const ConfigKey& k : keys)
      if (k.name == key_name) key = &k;
    if (key == nullptr || (negated && key->type != KeyType::flag)) {
      fail(unknown);
      continue;
    }
    if (!once(std::string(key->name))) {
      if (!attached && key->type != KeyType::flag && i + 1 < args.size()) ++i;  // its value is no series
      continue;
    }
    GivenValue given;
    // A logical key without "=" never takes the next argument: in "--varconf F" the F is a series.
    if (key->type == KeyType::flag && !attached) {
      given.value = logical{negated ? 0 : 1};
      given.written = negated ? "F" : "T";
    } else if (key->type == KeyType::flag && negated) {
      fail(shown + " takes no value");
      continue;
    } else {
      const std::optional<std::string_view> v = value();
      if (!v) continue;
      if (std::optional<UsageError> e = option_value(*key, shown, *v, given.value)) {
        fail(e->message);
        continue;
      }
      given.written = std::string(*v);
    }
    // The series and the result leave the table's slots here, and their slots stay empty.
    if (is_field(*key, &Cfg::fnin)) {
      fnin = std::get<std::string>(given.value);
    } else if (is_field(*key, &Cfg::fnout)) {
      line.output = std::get<std::string>(given.value);
    } else {
      line.keys[static_cast<std::size_t>(key - keys.data())] = std::move(given);
    }
  }
  // Returned only now, since --help could still have followed the faulty argument. The line is
  // then only partly filled.
  if (error) return error;
  // Waits for the end of the pass because plain series may stand before or after --fnin. The flag
  // set here keeps plan_runs from trying a lone series as a configuration.
  if (fnin) {
    if (!positional.empty()) return UsageError{"--fnin names the series, and so does " + quoted_arg(positional.front())};
    positional.push_back(*fnin);
    line.series_by_fnin = true;
  }
  line.series = std::move(positional);
  return std::nullopt;
}

std::string options_text() {
  std::string s;
  for (const ConfigKey& k : config_keys()) {
    const std::string name(k.name);
    std::string spelled;
    if (is_field(k, &Cfg::fnout)) spelled = "-o, ";
    if (k.type == KeyType::flag) {
      spelled += "--" + name + ", --no-" + name;
    } else {
      spelled += "--" + name + " " + std::string(metavariable(k));
    }
    s += option_line(spelled, k.help);
    // Empty for a key without a second name, which then gets no further line.
    const std::string aliases = aliases_of(k.name);
    if (!aliases.empty()) s += option_line(aliases, "the same as --" + name + ", --no-" + name);
  }
  s += option_line("-c, --config CONFIG", "the keys of CONFIG, the options over them");
  s += option_line("-j, --jobs N", "the threads: N series side by side, rows on the rest");
  s += option_line("--", "every argument after it is a SERIES");
  s += option_line("-h, --help", "this text");
  s += option_line("-V, --version", "the version");
  return s;
}

}  // namespace kelvaron
