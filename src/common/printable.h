// Names and input text as messages may show them on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kelvaron {

// `text` with every control character (C0, DEL and the C1 range, which
// terminals read as escape sequences) and every byte that is not part of a
// well-formed UTF-8 character replaced by '?'.  Printable ASCII and UTF-8
// letters pass unchanged.
std::string printable(std::string_view text);

// "kelvaron: NAME: REASON", the line on standard error that gives the
// system's reason why a file could not be opened or created.
std::string file_reason_line(std::string_view name, std::string_view reason);

// The same for a name that could not be opened or created, the system's
// reason `reason` from its errno `error`; where a relative name was not
// found (ENOENT), the folder it was taken from, which is the current one
// and not that of the configuration file:
//   "kelvaron: nile.txt: No such file or directory (names are relative to
//   the folder the program runs in, /home/ana)"
std::string open_reason_line(std::string_view name, std::string_view reason, int error);

}  // namespace kelvaron
