// The run: configuration, series, windows, result file, in that order, once.
#pragma once

namespace kelvaron {

// The whole run over the arguments handed to set_process_arguments.
// Returns the exit status of a successful run (0); every failure ends the
// process inside with status 1 and its message.
int run();

}  // namespace kelvaron
