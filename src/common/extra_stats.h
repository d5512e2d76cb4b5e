// The statistics a run may add per window beside the mean and the variance
// (the key stats), by the names the configuration gives them, and the extra
// columns of the result file that carry them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

enum class ExtraStat { sd, min, max, median, quantiles, meanci, ar1, varx };

// The names, in the order of ExtraStat.
std::span<const std::string_view> extra_stat_names();

// The statistic named `name` in any case, or nullopt.
std::optional<ExtraStat> extra_stat_named(std::string_view name);

// A column of the result file after the existing ones: its header word,
// what the header's column list says of it, and one value per window.
struct ExtraColumn {
  std::string name;
  std::string help;
  std::vector<float> values;
};
using ExtraColumns = std::vector<ExtraColumn>;

}  // namespace kelvaron
