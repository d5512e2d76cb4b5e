// Warnings: input that was read, but probably not as the user meant.  The
// readers and the scan report them here as plain records; the driver prints
// them (and a binding could turn them into its own warnings).  A warning
// never changes a result: the run goes on as it would without it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

struct Warning {
  std::string file;       // the file to blame, or "" when no file is
  std::int64_t line = 0;  // its 1-based line, or 0 when no line is
  std::string text;
};

using Warnings = std::vector<Warning>;

// Told one warning as soon as it is known, by a unit that goes on working
// (the result's stream).
using WarningReport = std::function<void(const Warning&)>;

// "FILE:LINE: warning: TEXT" when a line is to blame, "FILE: warning: TEXT"
// when only a file is, "kelvaron: warning: TEXT" otherwise; no line end.
std::string warning_line(const Warning& w);

// A short, printable excerpt of input for a message: the first 40 bytes,
// as printable() shows them, and "..." when there was more.
std::string excerpt(std::string_view s);

// " (N more lines like it)" for a recurring kind seen `count` times in all,
// "" when it was seen once.
std::string more_like_it(std::int64_t count);

}  // namespace kelvaron
