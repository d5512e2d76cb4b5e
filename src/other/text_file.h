// Whole-file input.
#pragma once

#include <string>

namespace kelvaron {

// Reads the whole file at `path` into `out`.  False when it cannot be opened
// or read: it does not exist, is not readable, is a folder, ...
bool read_whole_file(const std::string& path, std::string& out);

}  // namespace kelvaron
