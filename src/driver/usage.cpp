/*
 * Builds the help and version texts on request and writes them out. The usage text is put together
 * from fixed passages and from parts generated out of config_keys(), so the sample group and the
 * line of defaults follow the key table. info_text only makes the text; print_info does the output
 * and turns its success or failure into an exit status.
 */
#include "driver/usage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "input/config_keys.h"

namespace kelvaron {

namespace {

// The project's version, set by the build from its one source.
constexpr std::string_view kVersion = KELVARON_VERSION;

// Ends in the middle of a sentence, which the sample group completes: usage() must put
// sample_group() directly after it.
constexpr std::string_view kSynopsis =
    "Usage: kelvaron [OPTIONS] SERIES...\n"
    "       kelvaron CONFIG\n"
    "       kelvaron --config CONFIG [OPTIONS] [SERIES...]\n"
    "       kelvaron --help | -h | --version | -V\n"
    "\n"
    "Running, time-dependent mean and variance of one time series.  CONFIG is\n"
    "the path of a configuration file holding the group\n"
    "\n";

constexpr std::string_view kBeforeOptions = "Options, one for each key (over CONFIG's value where there is one):\n";

constexpr std::string_view kAfterOptions =
    "SERIES is a series file, - for standard input.  Its result is written in\n"
    "the current folder under its name with the extension replaced by .res\n"
    "(core.txt: core.res; -: standard output), or to -o RESULT (-: standard\n"
    "output); with several SERIES, -o names a folder to write them in.  Without\n"
    "CONFIG, --tseg must be given.  CONFIG followed by options alone is read\n"
    "as --config CONFIG.  A failed series does not stop the others; the exit\n"
    "status is 1 when one failed, 2 when the command line is refused.\n"
    "\n"
    "Threads: -j N, else KELVARON_THREADS, else one per processor; -j runs\n"
    "min(N, SERIES) series side by side, their rows formatted on the rest.\n"
    "The result is the same, byte for byte, whatever the number.\n"
    "\n";

constexpr std::string_view kAfterDefaults =
    "File names are taken relative to the current folder.  A successful run\n"
    "prints nothing unless it warns (on standard error, input read but\n"
    "probably not as meant); a failure prints a message and exits with\n"
    "status 1.\n"
    "\n"
    "The manual: man kelvaron.  Plot a result: kelvaron-plot RESULT [OUTPUT].\n";

std::string padded(std::string s, std::size_t width) {
  // A string already at or over the width comes back whole, never cut.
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
    // One more for the comma that follows each value but the last.
    value_width = std::max(value_width, k.example.size() + 1);
  }
  std::string s = "  &cfg\n";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string value = std::string(keys[i].example) + (i + 1 < keys.size() ? "," : "");
    // The value column is three wider than its longest entry: with a longest example of 5
    // characters, value_width is 6 and the "!" stands after 9.
    s += "    " + padded(std::string(keys[i].name), name_width) + " = " + padded(value, value_width + 3) + "! " +
         std::string(keys[i].help) + "\n";
  }
  return s + "  /\n";
}

// "Defaults: tseg 0.0, alpha 0.05, varconf true; fnin and fnout have none."
std::string defaults_line() {
  std::string with, without;
  std::vector<std::string_view> needed;
  for (const ConfigKey& k : config_keys()) {
    // A key with a non-empty needed has no default to show, so it is only named in the second part
    // of the sentence.
    if (!k.needed.empty()) {
      needed.push_back(k.name);
    } else {
      with += (with.empty() ? "" : ", ") + std::string(k.name) + " " + default_text(k);
    }
  }
  for (std::size_t i = 0; i < needed.size(); ++i) {
    // Three names give "a, b and c", two give "a and b".
    if (i > 0) without += i + 1 == needed.size() ? " and " : ", ";
    without += needed[i];
  }
  std::string s = "Defaults: " + with;
  if (!needed.empty()) s += "; " + without + (needed.size() == 1 ? " has none" : " have none");
  s += ".";
  // Broken after a comma before 80 columns, the lines after the first
  // indented by two.
  std::string lines;
  std::size_t from = 0;
  // Later lines have room for 78 characters because their indent takes two of the 80 columns. A
  // from of 0 marks the first line, as each cut moves it past 0.
  while (s.size() - from > (from == 0 ? 80u : 78u)) {
    const std::size_t room = from == 0 ? 80 : 78;
    // The search begins at the last column with room, so the comma itself still fits: on the first
    // line it is at index 79 or before.
    const std::size_t cut = s.rfind(", ", from + room - 1);
    // A comma before from belongs to a line already written. Without this check the length below
    // would wrap around; the rest is left as one long line instead.
    if (cut == std::string::npos || cut < from) break;
    lines += (from == 0 ? "" : "  ") + s.substr(from, cut + 1 - from) + "\n";
    // Skips the comma, which stays on the line above, and the blank after it.
    from = cut + 2;
  }
  return lines + (from == 0 ? "" : "  ") + s.substr(from) + "\n";
}

std::string usage() {
  return std::string(kSynopsis) + sample_group() + "\n" + defaults_line() + "\n" + std::string(kBeforeOptions) +
         options_text() + "\n" + std::string(kAfterOptions) + std::string(kAfterDefaults);
}

}  // namespace

std::optional<std::string> info_text(std::string_view argument) {
  // Compared whole, so a longer word such as "--helpme" gets no text.
  if (argument == "--help" || argument == "-h") return usage();
  if (argument == "--version" || argument == "-V") return "kelvaron " + std::string(kVersion) + "\n";
  return std::nullopt;
}

int print_info(const std::string& text) {
  // Cleared so that a value left by an earlier call is not reported as the reason; if it is still
  // 0 after a failure, the message says "write error".
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // fwrite may only have filled the buffer, so a full disk can first show at the flush; both must
  // succeed.
  if (written && std::fflush(stdout) == 0) return 0;
  // Kept before fprintf, which may change errno itself.
  const int error = errno;
  std::fprintf(stderr, "kelvaron: can't write standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  return 1;
}

}  // namespace kelvaron
