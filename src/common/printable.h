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

}  // namespace kelvaron
