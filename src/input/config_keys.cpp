/*
 * Holds the table of the keys of group &cfg and the functions that find, judge, print and store a
 * key's value through its row. The reader looks a name up with find_config_key; settle_config then
 * stores the given values with store_value and runs the rows' checks in table order, stopping at
 * the first error. A check may therefore read the field of another key, but can count on the
 * checks of earlier rows alone having passed. The checks take Cfg as const and answer with a
 * KeyVerdict. A binding without a configuration file reaches the same checks through
 * added_from_arguments.
 */
#include "input/config_keys.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "base/fp_model.h"
#include "common/alpha_rule.h"
#include "common/extra_stats.h"
#include "common/header_number.h"
#include "common/warnings.h"
#include "input/text_rules.h"
#include "input/window_keys.h"

namespace kelvaron {

namespace {

// ASCII ranges rather than std::isalpha, so the locale has no say, and constexpr so that
// rows_agree can call it at compile time.
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The limits need 0 < alpha < 1 when they are written (with the line of the
// value in force, or of the group end for the record's own).  0.95 where
// 0.05 was meant, a confidence level for the significance level, gives
// limits that hold 5 % of the time: a warning, for a value given.
bool asks_for(const Cfg& cfg, ExtraStat stat) {
  // The names may not have been checked yet, since the row of alpha stands before that of stats.
  // An unknown name gives an empty optional, which equals no ExtraStat, and is passed over here;
  // check_stats refuses it later.
  for (const std::string& name : cfg.stats)
    if (extra_stat_named(name) == stat) return true;
  return false;
}

// The mean's confidence limits need alpha as the variance's do, whatever
// varconf says.
KeyVerdict check_alpha(const Cfg& cfg, const GivenValue* given) {
  // With neither set of limits wanted alpha goes unused, so even a value outside the range passes
  // without a word.
  if (cfg.varconf == 0 && !asks_for(cfg, ExtraStat::meanci)) return {};
  if (!alpha_allowed(cfg.alpha)) {
    // When both sets of limits are wanted, the message names varconf rather than 'meanci'.
    if (cfg.varconf != 0) return {alpha_refusal(cfg.alpha), {}};
    return {"alpha must lie strictly between 0 and 1 for the mean's limits (stats 'meanci'), not " +
                format_header_number(cfg.alpha),
            {}};
  }
  // The warning quotes the value as written, which exists only for a value given in the group; an
  // alpha from the record itself passes silently.
  if (given != nullptr) return {{}, alpha_level_warning(cfg.alpha, excerpt(given->written))};
  return {};
}

std::string stat_list() {
  std::string s;
  for (std::string_view n : extra_stat_names()) s += (s.empty() ? "'" : ", '") + std::string(n) + "'";
  return s;
}

// Each name known and named once; 'quantiles' needs its probabilities.
KeyVerdict check_stats(const Cfg& cfg, const GivenValue*) {
  // Repeats are found by the ExtraStat value, not by the spelling, so two names that mean the same
  // statistic count as one named twice.
  std::vector<ExtraStat> seen;
  for (const std::string& name : cfg.stats) {
    const std::optional<ExtraStat> stat = extra_stat_named(name);
    if (!stat) return {"stats = '" + excerpt(name) + "' is not a statistic; the statistics are " + stat_list(), {}};
    for (ExtraStat s : seen)
      if (s == *stat) return {"stats names '" + excerpt(name) + "' twice", {}};
    seen.push_back(*stat);
  }
  // Tested after the loop, so an unknown or repeated name is reported before missing
  // probabilities.
  if (asks_for(cfg, ExtraStat::quantiles) && cfg.quantiles.empty())
    return {"stats = 'quantiles' needs the probabilities: quantiles = 0.05, 0.95", {}};
  return {};
}

// The range is checked even when stats does not ask for quantiles; an empty list passes here,
// because check_stats reports it where it matters.
KeyVerdict check_quantiles(const Cfg& cfg, const GivenValue* given) {
  for (float p : cfg.quantiles) {
    // Written as a negation so that NaN is refused too: both comparisons are false for it, while p
    // < 0 || p > 1 would let it through. The bounds 0 and 1 themselves are allowed.
    if (!(p >= 0.0f && p <= 1.0f))
      return {"quantiles = " + excerpt(given != nullptr ? given->written : std::string()) +
                  " holds a probability outside 0 to 1",
              {}};
  }
  // Probabilities that nothing will use are a warning, not an error, and a record's own list draws
  // none.
  if (given != nullptr && !asks_for(cfg, ExtraStat::quantiles))
    return {{}, "quantiles are written only with 'quantiles' in stats (stats = 'quantiles'); none are written"};
  return {};
}

// Has its own message instead of check_choice's, because it explains what each of the two names
// means.
KeyVerdict check_variance(const Cfg& cfg, const GivenValue*) {
  if (equals_nocase(cfg.variance, "single") || equals_nocase(cfg.variance, "exact")) return {};
  return {"variance = '" + excerpt(cfg.variance) +
              "' is not a variance: 'single' (about the single-precision mean) or 'exact' (about the exact mean)",
          {}};
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (equals_nocase(value, n)) return true;
  return false;
}

// "'a', 'b' or 'c'"
std::string choices(std::initializer_list<std::string_view> names) {
  // The last separator is " or ", the earlier ones ", ". For three names, i = 1 appends ", " and i
  // = 2, where i + 1 == 3, appends " or ".
  std::string s;
  std::size_t i = 0;
  for (std::string_view n : names) {
    if (i > 0) s += i + 1 == names.size() ? " or " : ", ";
    s.append("'").append(n).append("'");
    ++i;
  }
  return s;
}

// Matches in either case but leaves the stored text as written: format = 'CSV' passes and stays
// 'CSV' in Cfg, so later comparisons must ignore case too, as table_only does.
KeyVerdict check_choice(std::string_view key, const std::string& value, std::initializer_list<std::string_view> names,
                        std::string_view what) {
  if (one_of(value, names)) return {};
  // Appended piece by piece: g++ 12 takes "a" + std::string for an
  // overlapping copy (-Wrestrict).
  std::string text(key);
  text.append(" = '").append(excerpt(value)).append("' is not ").append(what);
  text.append(" (").append(choices(names)).append(")");
  return {text, {}};
}

// The keys of the table layouts mean nothing to the free format, which
// takes the first two numbers of a line: given with it, they are refused
// rather than left unread.
KeyVerdict table_only(std::string_view key, const Cfg& cfg, const GivenValue* given) {
  // Only a value given in the group is refused; the record's own values must pass, or the free
  // format could never be used. The format may come after the key in the group, since all values
  // are stored before the checks run.
  if (given == nullptr || !equals_nocase(cfg.format, "free")) return {};
  return {std::string(key) +
              " applies to a table: it needs format = 'csv', 'tsv', 'noaa', 'pangaea' or 'auto' (the free format "
              "takes the first two numbers of a line)",
          {}};
}

// The row of format stands before those of tcol, xcol, missing and na, so a misspelt layout is
// reported before table_only compares it with "free".
KeyVerdict check_format(const Cfg& cfg, const GivenValue*) {
  return check_choice("format", cfg.format, {"free", "csv", "tsv", "noaa", "pangaea", "auto"}, "a layout of the series file");
}

KeyVerdict check_column(std::string_view key, const ColumnRef& column, const Cfg& cfg, const GivenValue* given) {
  if (KeyVerdict v = table_only(key, cfg, given); !v.error.empty()) return v;
  // Column number 0 means the column is chosen by name, as the reader takes no number below 1. The
  // reader drops trailing blanks, so a name of blanks alone ends up here as an empty one.
  if (given != nullptr && column.number == 0 && column.name.empty())
    return {std::string(key) + " = '' names no column (give its number or its name)", {}};
  return {};
}

// KeyCheck is a plain function pointer and carries no key name, hence one small function per
// column key.
KeyVerdict check_tcol(const Cfg& cfg, const GivenValue* given) { return check_column("tcol", cfg.tcol, cfg, given); }

KeyVerdict check_xcol(const Cfg& cfg, const GivenValue* given) {
  if (KeyVerdict v = check_column("xcol", cfg.xcol, cfg, given); !v.error.empty()) return v;
  // Compares number with number or name with name. A mixed pair such as tcol = 'age', xcol = 2
  // gives false, because whether both mean one column depends on the table's header, which is not
  // known here.
  const bool same = cfg.xcol.number != 0 ? cfg.xcol.number == cfg.tcol.number
                                         : cfg.tcol.number == 0 && equals_nocase(cfg.xcol.name, cfg.tcol.name);
  if (given != nullptr && same) return {"xcol chooses the column tcol chooses: the value needs a column of its own", {}};
  return {};
}

// Does not go through table_only: a decimal mark may be given with the free format as well.
KeyVerdict check_decimal(const Cfg& cfg, const GivenValue*) {
  return check_choice("decimal", cfg.decimal, {".", ","}, "a decimal mark");
}

KeyVerdict check_missing(const Cfg& cfg, const GivenValue* given) {
  if (KeyVerdict v = table_only("missing", cfg, given); !v.error.empty()) return v;
  for (const std::string& token : cfg.missing) {
    // The reader strips trailing blanks but not tabs, so a token of tabs alone is still text when
    // it arrives here; both cases count as empty.
    if (token.find_first_not_of(" \t") == std::string::npos)
      return {"missing holds an empty token: an empty field is a missing value already", {}};
  }
  return {};
}

// With the free format a given na is refused before its value is looked at, even 'skip'.
KeyVerdict check_na(const Cfg& cfg, const GivenValue* given) {
  if (KeyVerdict v = table_only("na", cfg, given); !v.error.empty()) return v;
  return check_choice("na", cfg.na, {"skip", "keep"}, "a way with missing values");
}

KeyVerdict check_order(const Cfg& cfg, const GivenValue*) {
  return check_choice("order", cfg.order, {"index", "sort"}, "an order of the pairs");
}

KeyVerdict check_outformat(const Cfg& cfg, const GivenValue*) {
  return check_choice("outformat", cfg.outformat, {"gnuplot", "csv", "tsv"}, "a form of the result file");
}

// Row order matters: the checks run in it, the messages list the names in it, and the reader's
// given values, the overrides and Cfg::key_lines are indexed by it. The rules on varconf are
// checked in the row of alpha; the emptiness of fnin and fnout is left to check_file_names, which
// looks for rows with a needed text.
constexpr ConfigKey kKeys[] = {
    {.name = "tseg",
     .type = KeyType::real,
     .field = &Cfg::tseg,
     .example = "50.0",
     .help = "window length, in units of the time column"},
    {.name = "fnin",
     .type = KeyType::text,
     .field = &Cfg::fnin,
     .needed = "it names the series file to read (fnin = 'core.txt')",
     .example = "'core7.csv'",
     .help = "series file: time and value per line"},
    {.name = "alpha",
     .type = KeyType::real,
     .field = &Cfg::alpha,
     .check = check_alpha,
     .example = "0.05",
     .help = "limits at tail probabilities alpha/2, 1-alpha/2"},
    {.name = "fnout",
     .type = KeyType::text,
     .field = &Cfg::fnout,
     .needed = "it names the result file to write (fnout = 'core.res')",
     .example = "'core7.res'",
     .help = "result file, replaced (a gnuplot script)"},
    {.name = "varconf",
     .type = KeyType::flag,
     .field = &Cfg::varconf,
     .example = ".true.",
     .help = "write the variance's confidence limits"},
    {.name = "anchor",
     .type = KeyType::text,
     .field = &Cfg::anchor,
     .check = check_anchor,
     .example = "'forward'",
     .help = "'forward', 'centred' or 'backward' windows"},
    {.name = "tstep",
     .type = KeyType::real,
     .field = &Cfg::tstep,
     .check = check_tstep,
     .example = "0.0",
     .help = "grid step of the anchors (0: every point)"},
    {.name = "tstart",
     .type = KeyType::real,
     .field = &Cfg::tstart,
     .check = check_tstart,
     .example = "nan",
     .help = "the grid's first anchor (nan: the first time)"},
    {.name = "npmin",
     .type = KeyType::real,
     .field = &Cfg::npmin,
     .check = check_npmin,
     .example = "1",
     .help = "windows of fewer points get NaN statistics"},
    {.name = "ends",
     .type = KeyType::text,
     .field = &Cfg::ends,
     .check = check_ends,
     .example = "''",
     .help = "'all': windows to the record's end"},
    {.name = "stats",
     .type = KeyType::text_list,
     .field = &Cfg::stats,
     .check = check_stats,
     .example = "'quantiles'",
     .help = "added statistics (sd, min, max, median, ...)"},
    {.name = "quantiles",
     .type = KeyType::real_list,
     .field = &Cfg::quantiles,
     .check = check_quantiles,
     .example = "0.05, 0.95",
     .help = "probabilities of stats 'quantiles', 0 to 1"},
    {.name = "variance",
     .type = KeyType::text,
     .field = &Cfg::variance,
     .check = check_variance,
     .example = "'exact'",
     .help = "'exact': Var about the exact mean"},
    {.name = "format",
     .type = KeyType::text,
     .field = &Cfg::format,
     .check = check_format,
     .example = "'csv'",
     .help = "layout: free, csv, tsv, noaa, pangaea, auto"},
    {.name = "tcol",
     .type = KeyType::column,
     .field = &Cfg::tcol,
     .check = check_tcol,
     .example = "'age'",
     .help = "time column of a table: number or name"},
    {.name = "xcol",
     .type = KeyType::column,
     .field = &Cfg::xcol,
     .check = check_xcol,
     .example = "'d18O'",
     .help = "value column of a table: number or name"},
    {.name = "decimal",
     .type = KeyType::text,
     .field = &Cfg::decimal,
     .check = check_decimal,
     .example = "'.'",
     .help = "decimal mark of the numbers: . or ,"},
    {.name = "missing",
     .type = KeyType::text_list,
     .field = &Cfg::missing,
     .check = check_missing,
     .example = "'-999'",
     .help = "more missing-value tokens of a table"},
    {.name = "na",
     .type = KeyType::text,
     .field = &Cfg::na,
     .check = check_na,
     .example = "'skip'",
     .help = "a missing value: skip its pair, or keep NaN"},
    {.name = "order",
     .type = KeyType::text,
     .field = &Cfg::order,
     .check = check_order,
     .example = "'sort'",
     .help = "index (as in the file) or sort (by time)"},
    {.name = "outformat",
     .type = KeyType::text,
     .field = &Cfg::outformat,
     .check = check_outformat,
     .example = "'gnuplot'",
     .help = "result: gnuplot script, or a csv or tsv table"},
    {.name = "strict",
     .type = KeyType::flag,
     .field = &Cfg::strict,
     .example = ".false.",
     .help = "every warning about the data is an error"},
};

// Every stored key's field has the type of its value, every name starts
// as a name the reader can read, and only texts are needed.
constexpr bool rows_agree() {
  for (const ConfigKey& k : kKeys) {
    // KeyField has std::monostate in front, so its alternatives sit one place after those of
    // KeyType: text is 1 and std::string Cfg::* is 2. A new type must go in at the same place in
    // both, and in KeyValue.
    if (k.field.index() != 0 && k.field.index() != static_cast<std::size_t>(k.type) + 1) return false;
    // The parser takes a key only where a letter stands; a name starting otherwise could never be
    // matched.
    if (k.name.empty() || !is_letter(k.name[0])) return false;
    if (!k.needed.empty() && k.type != KeyType::text) return false;  // a text missing is an empty one
  }
  return true;
}
// A wrong row stops the build here; otherwise std::get in store_value would throw when a user
// gives that key.
static_assert(rows_agree(), "a key's field and its type disagree");

std::string real_text(float v) {
  char buffer[32];
  // Seven significant digits hide the float's rounding: 0.05f prints as 0.05, not
  // 0.05000000074505806. The longest forms, such as -1.234567e-38, fit the buffer easily.
  std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(v));
  std::string s = buffer;
  // 0.0 rather than 0: a number written as the group would take it.
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return s;
}

// Doubles an apostrophe inside the text, the form read_text_value turns back into one: it's
// becomes 'it''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

// `show` turns one item into text; default_text passes real_text for numbers and quoted for texts.
// An empty list gives none without marks, unlike a list holding the text 'none'.
template <class T, class Show>
std::string list_text(const std::vector<T>& items, Show show) {
  if (items.empty()) return "none";
  std::string s;
  for (const T& item : items) s += (s.empty() ? "" : ", ") + show(item);
  return s;
}

}  // namespace

std::span<const ConfigKey> config_keys() { return kKeys; }

// The loop goes by reference and the result points into `keys` itself: the reader subtracts
// keys.data() from it to get the row's index, which a copy would break.
const ConfigKey* find_config_key(std::string_view name, std::span<const ConfigKey> keys) {
  for (const ConfigKey& k : keys)
    if (equals_nocase(name, k.name)) return &k;
  return nullptr;
}

std::string key_names(std::span<const ConfigKey> keys) {
  std::string s;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Five names get ", " three times and " and " before the last; a single name stands alone.
    if (i > 0) s += i + 1 == keys.size() ? " and " : ", ";
    s += keys[i].name;
  }
  return s;
}

std::string default_text(const ConfigKey& key) {
  // The defaults are read from a freshly constructed Cfg, so the usage follows the record's start
  // values with no second list to keep up. Show refers to this object, which outlives the visit
  // below.
  const Cfg start;
  struct Show {
    const Cfg& cfg;
    // One overload per alternative of KeyField: a new field type without one does not compile.
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(float Cfg::*f) const { return real_text(cfg.*f); }
    std::string operator()(std::string Cfg::*f) const { return quoted(cfg.*f); }
    std::string operator()(logical Cfg::*f) const { return cfg.*f != 0 ? "true" : "false"; }
    std::string operator()(std::vector<float> Cfg::*f) const { return list_text(cfg.*f, real_text); }
    std::string operator()(std::vector<std::string> Cfg::*f) const { return list_text(cfg.*f, quoted); }
    std::string operator()(ColumnRef Cfg::*f) const {
      const ColumnRef& c = cfg.*f;
      return c.number != 0 ? std::to_string(c.number) : quoted(c.name);
    }
  };
  return std::visit(Show{start}, key.field);
}

void store_value(const ConfigKey& key, KeyValue value, Cfg& cfg) {
  std::visit(
      [&](auto field) {
        // For std::monostate there is no member to reach, and cfg.*field would not compile; if
        // constexpr drops the branch for it.
        if constexpr (!std::is_same_v<decltype(field), std::monostate>) {
          using T = std::remove_reference_t<decltype(cfg.*field)>;
          // std::get throws std::bad_variant_access when `value` holds another alternative than
          // the field's type, so callers must build the value by key.type, as the reader's
          // read_value does.
          cfg.*field = std::get<T>(std::move(value));
        }
      },
      key.field);
}

// Only the first letter decides, and the letters after it are not compared with a word: .true. is
// read as period, t, "rue", period, and "tr" is true as well. The periods need not pair. `out` is
// untouched on failure.
bool parse_logical(std::string_view token, logical& out) {
  std::size_t i = 0;
  if (i < token.size() && token[i] == '.') ++i;
  // An empty token or a lone period gives '\0' here and is refused.
  const char tf = i < token.size() ? ascii_lower(token[i]) : '\0';
  if (tf != 't' && tf != 'f') return false;
  ++i;
  while (i < token.size() && is_letter(token[i])) ++i;
  if (i < token.size() && token[i] == '.') ++i;
  // Whatever is left over, as the 1 in "t1", refuses the token.
  if (i != token.size()) return false;
  out = tf == 't' ? 1 : 0;
  return true;
}

std::string added_from_arguments(const std::vector<std::string>& stats, const std::vector<float>& quantiles,
                                 const std::string& variance, float alpha, bool limits, float npmin,
                                 const std::string& quantiles_written, Cfg& cfg, Warnings& warnings) {
  // All fields are set before the first check, because the checks read each other's:
  // check_quantiles looks at stats, check_alpha at varconf and stats.
  cfg.stats = stats;
  cfg.quantiles = quantiles;
  cfg.variance = variance;
  cfg.alpha = alpha;
  cfg.varconf = limits ? 1 : 0;
  cfg.npmin = npmin;
  // Stands in for a value read from a file: the check of quantiles uses its text for messages, and
  // neither the value nor the line.
  const GivenValue listed{{}, 0, quantiles_written};
  const auto check = [&](std::string_view key, const GivenValue* given) {
    // The result of find_config_key is dereferenced unchecked, so `key` must name a row of the
    // table that has a check.
    const KeyVerdict v = find_config_key(key)->check(cfg, given);
    if (v.error.empty() && !v.warning.empty()) warnings.push_back({"", 0, v.warning});
    return v.error;
  };
  // The braces run all three checks, left to right, before the loop looks at the first error, so a
  // warning on quantiles is added even when stats is refused. Empty quantiles pass nullptr, as not
  // given, and draw no warning about being unused.
  for (const std::string& error : {check("stats", nullptr), check("quantiles", quantiles.empty() ? nullptr : &listed),
                                   check("variance", nullptr)}) {
    if (!error.empty()) return error;
  }
  // With limits the run's own check names `limits`.
  return limits ? std::string() : check("alpha", nullptr);
}

}  // namespace kelvaron
