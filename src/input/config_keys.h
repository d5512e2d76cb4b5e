// The keys of the configuration group cfg, one row each: the name, the type
// of its value, where the value is stored in the record, the check made once
// the whole group is read, whether the run needs it given, and the sample
// value and help line the usage shows.  The reader finds keys here, its
// messages list them from here, and the usage is made from here; a key is
// added as one row (and its field of Cfg, whose start value is its default).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/records.h"
#include "common/warnings.h"

namespace kelvaron {

// The value forms of the group (see config_reader.h).  A list is a namelist
// list, items separated by commas or blanks: quantiles = 0.05, 0.95 or
// stats = 'median', 'ar1'.
enum class KeyType {
  real,       // a number, as in the series file: tseg = 50.0
  text,       // in apostrophes or quotation marks: fnin = 'core7.txt'
  flag,       // a logical value, T or F: varconf = .true.
  real_list,  // numbers
  text_list,  // texts
  column,     // a column of a table, by number or quoted name: tcol = 2, tcol = 'age'
};

// A value as read, the alternative by KeyType (same order).
using KeyValue =
    std::variant<float, std::string, logical, std::vector<float>, std::vector<std::string>, ColumnRef>;

// Where a key's value is stored, the member's type that of the key's type;
// std::monostate for a key that is read but stored nowhere (a table for a
// test of the reader).
using KeyField = std::variant<std::monostate, float Cfg::*, std::string Cfg::*, logical Cfg::*,
                              std::vector<float> Cfg::*, std::vector<std::string> Cfg::*, ColumnRef Cfg::*>;

// A key's last value in the group: the value, the line it starts on
// (1-based) and its text as written (a text with its marks, a list from its
// first item to its last).
struct GivenValue {
  KeyValue value;
  int line = 0;
  std::string written;
};

// The outcome of a key's check: a refusal, or a warning, when not empty.
struct KeyVerdict {
  std::string error;
  std::string warning;
};

// A check made once the group is read, with every value stored: `given` is
// the key's value in the group, nullptr when the record's own value stands.
// An error is reported at the line of the given value, or of the group end;
// a warning at the line of the given value.
using KeyCheck = KeyVerdict (*)(const Cfg& cfg, const GivenValue* given);

struct ConfigKey {
  std::string_view name;  // read in either case
  KeyType type = KeyType::real;
  KeyField field;
  KeyCheck check = nullptr;
  // Not empty: the key has no default and a run needs it; what the message
  // on its absence says after "no NAME in group &cfg: ".
  std::string_view needed = {};
  std::string_view example;  // a value as the usage's sample group writes it
  std::string_view help;     // what the key is, in a few words
};

// The keys, in the order the usage and the messages list them.
std::span<const ConfigKey> config_keys();

// The key of `keys` named `name` in any case, or nullptr.
const ConfigKey* find_config_key(std::string_view name, std::span<const ConfigKey> keys = config_keys());

// The names as a message lists them: "tseg, fnin, alpha, fnout and varconf".
std::string key_names(std::span<const ConfigKey> keys = config_keys());

// A key's start value (its field in a Cfg as constructed) as the usage
// writes it: 0.0, 0.05, true, 'text', a list's items joined by ", " or
// "none"; empty for a key stored nowhere.
std::string default_text(const ConfigKey& key);

// Stores `value`, which holds the alternative of the key's type, in the
// key's field of `cfg` (nothing for a key stored nowhere).
void store_value(const ConfigKey& key, KeyValue value, Cfg& cfg);

// A logical value: an optional period, T or F in either case, further
// letters and an optional closing period (.true., F, true, .t.).
bool parse_logical(std::string_view token, logical& out);

// The keys stats, quantiles and variance of a binding's arguments (alpha
// too where 'meanci' needs it without the variance's limits), checked by
// the keys' own checks in that order, into `cfg` with alpha, varconf =
// `limits` and npmin: the first refusal's text, or "" when all pass.  The
// warnings of the checks that pass are added to `warnings`.
// `quantiles_written` is the quantiles as the caller's language shows them.
std::string added_from_arguments(const std::vector<std::string>& stats, const std::vector<float>& quantiles,
                                 const std::string& variance, float alpha, bool limits, float npmin,
                                 const std::string& quantiles_written, Cfg& cfg, Warnings& warnings);

}  // namespace kelvaron
