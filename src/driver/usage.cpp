#include "driver/usage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "input/config_keys.h"

namespace kelvaron {

namespace {

// The project's version, set by the build from its one source.
constexpr std::string_view kVersion = KELVARON_VERSION;

constexpr std::string_view kSynopsis =
    "Usage: kelvaron CONFIG\n"
    "       kelvaron --help | -h | --version | -V\n"
    "\n"
    "Running, time-dependent mean and variance of one time series.  CONFIG is\n"
    "the path of a configuration file holding the group\n"
    "\n";

constexpr std::string_view kAfterDefaults =
    "File names are taken relative to the current folder.  A successful run\n"
    "prints nothing unless it warns (on standard error, input read but\n"
    "probably not as meant); a failure prints a message and exits with\n"
    "status 1.\n"
    "\n"
    "The manual: man kelvaron.  Plot a result: kelvaron-plot RESULT [OUTPUT].\n";

std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// A sample group with every key of the table, a sample value and a comment
// each, in aligned columns.
std::string sample_group() {
  const std::span<const ConfigKey> keys = config_keys();
  std::size_t name_width = 0, value_width = 0;
  for (const ConfigKey& k : keys) {
    name_width = std::max(name_width, k.name.size());
    value_width = std::max(value_width, k.example.size() + 1);
  }
  std::string s = "  &cfg\n";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string value = std::string(keys[i].example) + (i + 1 < keys.size() ? "," : "");
    s += "    " + padded(std::string(keys[i].name), name_width) + " = " + padded(value, value_width + 3) + "! " +
         std::string(keys[i].help) + "\n";
  }
  return s + "  /\n";
}

// `text` in lines of at most 78 characters, broken at blanks.
std::string wrapped(const std::string& text) {
  constexpr std::size_t kWidth = 78;
  std::string out;
  std::size_t start = 0;
  while (text.size() - start > kWidth) {
    std::size_t cut = text.rfind(' ', start + kWidth);
    if (cut == std::string::npos || cut <= start) cut = text.find(' ', start + kWidth);
    if (cut == std::string::npos) break;
    out.append(text, start, cut - start).append("\n");
    start = cut + 1;
  }
  return out.append(text, start);
}

// "Defaults: tseg 0.0, alpha 0.05, varconf true; fnin and fnout have none."
std::string defaults_line() {
  std::string with, without;
  std::vector<std::string_view> needed;
  for (const ConfigKey& k : config_keys()) {
    if (!k.needed.empty()) {
      needed.push_back(k.name);
    } else {
      with += (with.empty() ? "" : ", ") + std::string(k.name) + " " + default_text(k);
    }
  }
  for (std::size_t i = 0; i < needed.size(); ++i) {
    if (i > 0) without += i + 1 == needed.size() ? " and " : ", ";
    without += needed[i];
  }
  std::string s = "Defaults: " + with;
  if (!needed.empty()) s += "; " + without + (needed.size() == 1 ? " has none" : " have none");
  return wrapped(s + ".") + "\n";
}

std::string usage() {
  return std::string(kSynopsis) + sample_group() + "\n" + defaults_line() + std::string(kAfterDefaults);
}

}  // namespace

std::optional<std::string> info_text(std::string_view argument) {
  if (argument == "--help" || argument == "-h") return usage();
  if (argument == "--version" || argument == "-V") return "kelvaron " + std::string(kVersion) + "\n";
  return std::nullopt;
}

int print_info(const std::string& text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && std::fflush(stdout) == 0) return 0;
  const int error = errno;
  std::fprintf(stderr, "kelvaron: can't write standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  return 1;
}

}  // namespace kelvaron
