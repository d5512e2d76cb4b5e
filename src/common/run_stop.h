// A failure that ends a run, as the program reports it, handed to the
// caller instead of ending the process: the driver prints it and exits with
// status 1 (driver/stop.h), a binding raises it.
#pragma once

#include <string>

namespace kelvaron {

struct RunStop {
  // What the input did wrong, for a binding's classes of error; or the run
  // was ended by its listener (RunListener::interrupted, run/run_config.h).
  enum class Kind { config, series, file, interrupted } kind = Kind::file;
  // An error stop: two empty lines and `line` on standard output, `detail`
  // as a line on standard error when it is not empty, then a line holding
  // one blank on standard error.  A plain stop (`plain`): `line` alone on
  // standard error.
  bool plain = false;
  std::string line;
  std::string detail;
  // The file the failure is about and the system's reason (errno), where
  // there are such; for a binding.
  std::string file;
  int error = 0;

  // The bytes the program writes on each stream, line ends included.
  std::string standard_output() const;
  std::string standard_error() const;
};

}  // namespace kelvaron
