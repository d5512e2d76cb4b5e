// The run: configuration, series, windows, result file, in that order, once.
#pragma once

namespace kelvaron {

// The whole run over the process's arguments argv[1] .. argv[argc - 1]: one
// argument, the configuration file's path as given (any length, blanks
// included), or a lone --help or --version.  Returns the exit status of a
// successful run (0); every failure ends the process inside with status 1
// and its message.
int run(int argc, const char* const* argv);

}  // namespace kelvaron
