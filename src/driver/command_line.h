// The command line of the forms beside the lone configuration path:
//
//   kelvaron [OPTIONS] SERIES...
//   kelvaron --config CONFIG [OPTIONS] [SERIES...]     (also -c CONFIG)
//
// Every key of the table (input/config_keys.h) is an option, made from its
// row, so a key added there is an option here with no further code:
//   --KEY VALUE, --KEY=VALUE   a real or a text (the text taken whole, as
//                              the shell hands it over)
//   --KEY, --no-KEY            a logical key (--KEY=T and --KEY=F as well)
//   --KEY A,B,C                a list, its items in one argument, separated
//                              by commas (blanks around an item dropped)
// and besides them:
//   -o RESULT                  another name for --fnout
//   --limits, --no-limits      other names for --varconf, --no-varconf
//   --fnin SERIES              the same as SERIES standing alone
//   -c, --config CONFIG        the configuration the options are applied to
//   -j, --jobs N               the threads of the run: N series side by
//                              side, their rows formatted on the rest
//   -h, --help, -V, --version  the answers of usage.h
//   --                         every argument after it is a SERIES
// A value is the next argument whatever it looks like (-o -x writes -x).
// Every other argument that starts with "-" and is not "-" itself is an
// option, so a series named like one is reached as ./-x or after "--".
// An option given twice, under any of its names, is refused rather than
// one of its values chosen.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/config_keys.h"

namespace kelvaron {

struct CommandLine {
  // --help or --version: the text to print, and nothing is run.
  std::optional<std::string> info;
  // -c CONFIG, or empty.
  std::string config;
  // The SERIES in their order ("-": standard input), --fnin's among them.
  std::vector<std::string> series;
  bool series_by_fnin = false;
  // Per key of the table, its value from the options (line 0, the argument
  // as written), nullopt where none was given.  fnin and fnout stay empty
  // here: they are the series and `output`.
  std::vector<std::optional<GivenValue>> keys;
  // -o or --fnout.
  std::optional<std::string> output;
  // -j N, the threads of the run (common/thread_budget.h); 0: not given.
  int jobs = 0;
};

// The problem with a command line that cannot be run, as a sentence: "no
// value after --tseg".
struct UsageError {
  std::string message;
};

// Reads the arguments after the program's name.  An error names the first
// problem found; --help or --version anywhere is answered whatever else the
// line holds.
std::optional<UsageError> parse_command_line(std::span<const std::string_view> args, CommandLine& line);

// The value of `key` from the argument `arg` of its option `option` (as the
// user spelled it, for the message), or the problem with it.
std::optional<UsageError> option_value(const ConfigKey& key, std::string_view option, std::string_view arg,
                                       KeyValue& value);

// The options as the usage lists them, one line each, from the table of
// keys and the options beside it:
//   "  --tseg REAL               window length, in units of the time column"
std::string options_text();

}  // namespace kelvaron
