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
// Values: tseg and alpha are numbers (as in the series file, NaN and Inf
// included); fnin and fnout are texts in apostrophes or quotation marks,
// where the mark written twice stands for one, of any length, stored whole
// without their trailing blanks (blanks before and inside a name are kept;
// a name holds no line end); varconf is a logical value,
// an optional period, T or F in either case and optional further letters
// (.true., F, true, .t.).  A key given twice takes its later value; an empty
// value (nothing before the next comma or key) leaves the key as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/records.h"
#include "common/warnings.h"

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
};

// Reads the group cfg from `text` into `cfg`, which holds its start values
// beforehand.  Refused, besides malformed input: an unknown key, more values
// than a key takes, a name holding a NUL character, and (with varconf true)
// an alpha outside (0, 1).  Warned, into `notes`: with varconf true an alpha
// above 0.5 (a confidence level where the significance level belongs), and
// text after the group end on its line.
std::optional<ConfigError> parse_config(std::string_view text, Cfg& cfg, ConfigNotes* notes = nullptr);

// The run needs both names: an fnin or fnout that is missing or blank is an
// error of the configuration, reported at the group end.
std::optional<ConfigError> check_file_names(const Cfg& cfg, int end_line);

// The diagnostic of an error in the configuration file `path`, as the
// program writes it alone on standard error: "<path>:<line>: <message>".
std::string config_diagnostic(const std::string& path, const ConfigError& error);

}  // namespace kelvaron
