// The run: configuration, series, windows, result file, in that order, once.
#pragma once

namespace kelvaron {

// The whole run over the process's arguments argv[1] .. argv[argc - 1]: one
// argument, the configuration file's path as given (any length, blanks
// included), or a lone --help or --version; more than one, options and
// series (driver/command_line.h, driver/batch.h).  Returns the exit status:
// for one argument 0, every failure ending the process inside with status 1
// and its message; for more, that of run_batch.
int run(int argc, const char* const* argv);

}  // namespace kelvaron
