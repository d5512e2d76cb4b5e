// The answers to --help (-h) and --version (-V): the only command-line words
// the program takes for something other than a configuration path, and only
// when one stands alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

// The text a lone argument asks for (the usage for --help and -h, the line
// "kelvaron VERSION" for --version and -V), or nothing for any other
// argument, which is a configuration path.
std::optional<std::string> info_text(std::string_view argument);

// Writes `text` on standard output and returns the exit status: 0, or 1 with
// a message on standard error when standard output cannot take it (a full
// disk; a reader that has gone ends the process by SIGPIPE, as it does any
// tool's listing).
int print_info(const std::string& text);

}  // namespace kelvaron
