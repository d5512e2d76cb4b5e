// The configuration file: a group of assignments named cfg,
//
//   &cfg
//   tseg = 10.0,            ! window length
//   fnin = 'core7.txt',
//   alpha = 0.05,
//   fnout = 'core7.res',
//   varconf = .true.
//   /
//
// Lines before "&cfg" (blanks and tabs may precede it; the name is followed
// by a blank, a tab or the line end) are skipped, other groups included.
// Group and key names are read in either case.  Assignments are separated by
// commas, blanks or line ends; "!" starts a comment outside a quoted text;
// "/" or "&end" ends the group and nothing after it is read.
//
// The keys and the types of their values are the table of
// input/config_keys.h.  Values: numbers (tseg, alpha) as in the series file,
// NaN and Inf included; texts (fnin, fnout) in apostrophes or quotation
// marks, where the mark written twice stands for one, of any length, stored
// whole without their trailing blanks (blanks before and inside a name are
// kept; a name holds no line end); logical values (varconf), an optional
// period, T or F in either case and optional further letters (.true., F,
// true, .t.); lists of numbers or of texts, their items separated by commas
// or blanks (quantiles = 0.05, 0.95), a list holding no empty item; a
// column of a table (tcol, xcol), its number from 1 or its name as a text.  A key
// given twice takes its later value (a list the whole later list); an empty
// value (nothing before the next comma or key) leaves the key as it was.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "common/warnings.h"
#include "input/config_keys.h"

namespace kelvaron {

struct ConfigError {
  int line = 0;         // 1-based line of the configuration file
  std::string message;  // names the problem and the key where there is one
};

// What a read of the group saw beside the values: the line of its end and
// the warnings (line and text; the file is left to the caller).
struct ConfigNotes {
  int end_line = 0;
  Warnings warnings;
  // Per key of config_keys(): the line its value starts on, 0 where none
  // was given (filled by parse_config once the group is read).
  std::vector<int> key_lines;
};

// The group cfg read by the keys `keys`: the first error, or for each key
// its last value (nullopt where none was given).  The keys' checks are not
// made.
struct GroupRead {
  std::optional<ConfigError> error;
  ConfigNotes notes;
  std::vector<std::optional<GivenValue>> given;  // one per key, in the table's order
};
GroupRead read_group(std::string_view text, std::span<const ConfigKey> keys);

// Reads the group cfg from `text` into `cfg`, which holds its start values
// beforehand, and makes the keys' checks; `cfg` is left as it was when the
// group is refused before its end.  Refused, besides malformed input: an
// unknown key, more values than a key takes, a name holding a NUL
// character, and (with varconf true) an alpha outside (0, 1).  Warned, into
// `notes`: with varconf true an alpha above 0.5 (a confidence level where
// the significance level belongs), and text after the group end on its line.
// `overrides`, one per key of the table (nullopt where none), take the place
// of the group's values before the checks: the options of the command line,
// given with line 0, which an error or a warning about them then carries.
std::optional<ConfigError> parse_config(std::string_view text, Cfg& cfg, ConfigNotes* notes = nullptr,
                                        std::span<const std::optional<GivenValue>> overrides = {});

// What parse_config does once the values are known: stores `given` (one per
// key of the table, nullopt where the record's own value stands) in `cfg`
// and makes the keys' checks, the first error returned, warnings added to
// `warnings`.  A check about a key not given is made at `end_line`.  With no
// configuration file, the command line's options alone.
std::optional<ConfigError> settle_config(std::span<const std::optional<GivenValue>> given, int end_line, Cfg& cfg,
                                         Warnings& warnings);

// The run needs the keys without a default (fnin and fnout): one that is
// missing or blank is an error of the configuration, reported at the group
// end.
std::optional<ConfigError> check_file_names(const Cfg& cfg, int end_line);

// True when `text` holds a line where the group cfg starts, as the reader
// finds it: the text is a configuration file, not a series.
bool holds_config_group(std::string_view text);

// The diagnostic of an error in the configuration file `path`, as the
// program writes it alone on standard error: "<path>:<line>: <message>".
std::string config_diagnostic(const std::string& path, const ConfigError& error);

}  // namespace kelvaron
