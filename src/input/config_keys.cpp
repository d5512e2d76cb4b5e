#include "input/config_keys.h"

#include <array>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "common/alpha_rule.h"
#include "common/warnings.h"
#include "input/text_rules.h"
#include "base/fp_model.h"

namespace kelvaron {

namespace {

constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The limits need 0 < alpha < 1 when they are written (with the line of the
// value in force, or of the group end for the record's own).  0.95 where
// 0.05 was meant, a confidence level for the significance level, gives
// limits that hold 5 % of the time: a warning, for a value given.
KeyVerdict check_alpha(const Cfg& cfg, const GivenValue* given) {
  if (cfg.varconf == 0) return {};
  if (!alpha_allowed(cfg.alpha)) return {alpha_refusal(cfg.alpha), {}};
  if (given != nullptr) return {{}, alpha_level_warning(cfg.alpha, excerpt(given->written))};
  return {};
}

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
     .example = "'core7.txt'",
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
};

// Every stored key's field has the type of its value, every name starts
// as a name the reader can read, and only texts are needed.
constexpr bool rows_agree() {
  for (const ConfigKey& k : kKeys) {
    if (k.field.index() != 0 && k.field.index() != static_cast<std::size_t>(k.type) + 1) return false;
    if (k.name.empty() || !is_letter(k.name[0])) return false;
    if (!k.needed.empty() && k.type != KeyType::text) return false;  // a text missing is an empty one
  }
  return true;
}
static_assert(rows_agree(), "a key's field and its type disagree");

std::string real_text(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(v));
  std::string s = buffer;
  // 0.0 rather than 0: a number written as the group would take it.
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return s;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

template <class T, class Show>
std::string list_text(const std::vector<T>& items, Show show) {
  if (items.empty()) return "none";
  std::string s;
  for (const T& item : items) s += (s.empty() ? "" : ", ") + show(item);
  return s;
}

}  // namespace

std::span<const ConfigKey> config_keys() { return kKeys; }

const ConfigKey* find_config_key(std::string_view name, std::span<const ConfigKey> keys) {
  for (const ConfigKey& k : keys)
    if (equals_nocase(name, k.name)) return &k;
  return nullptr;
}

std::string key_names(std::span<const ConfigKey> keys) {
  std::string s;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) s += i + 1 == keys.size() ? " and " : ", ";
    s += keys[i].name;
  }
  return s;
}

std::string default_text(const ConfigKey& key) {
  const Cfg start;
  struct Show {
    const Cfg& cfg;
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(float Cfg::*f) const { return real_text(cfg.*f); }
    std::string operator()(std::string Cfg::*f) const { return quoted(cfg.*f); }
    std::string operator()(logical Cfg::*f) const { return cfg.*f != 0 ? "true" : "false"; }
    std::string operator()(std::vector<float> Cfg::*f) const { return list_text(cfg.*f, real_text); }
    std::string operator()(std::vector<std::string> Cfg::*f) const { return list_text(cfg.*f, quoted); }
  };
  return std::visit(Show{start}, key.field);
}

void store_value(const ConfigKey& key, KeyValue value, Cfg& cfg) {
  std::visit(
      [&](auto field) {
        if constexpr (!std::is_same_v<decltype(field), std::monostate>) {
          using T = std::remove_reference_t<decltype(cfg.*field)>;
          cfg.*field = std::get<T>(std::move(value));
        }
      },
      key.field);
}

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

}  // namespace kelvaron
