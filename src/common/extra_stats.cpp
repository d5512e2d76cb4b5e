/*
 * Looks up a statistic by name in one table, ignoring ASCII case; the index found is the enum
 * value.
 */
#include "common/extra_stats.h"

#include <array>

namespace kelvaron {

namespace {

// Must stay in lower case and in ExtraStat's order: only the caller's letters are folded, and
// index 6, "ar1", is cast to ExtraStat::ar1.
constexpr std::array<std::string_view, 8> kNames = {"sd", "min", "max", "median", "quantiles", "meanci", "ar1", "varx"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::span<const std::string_view> extra_stat_names() { return kNames; }

std::optional<ExtraStat> extra_stat_named(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const std::string_view n = kNames[i];
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t j = 0; j < n.size() && same; ++j) same = lower(name[j]) == n[j];
    if (same) return static_cast<ExtraStat>(i);
  }
  return std::nullopt;
}

}  // namespace kelvaron
