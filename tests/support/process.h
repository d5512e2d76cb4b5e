// Running the built program as a process, as a user or a script would.
#pragma once

#include <string>
#include <vector>

namespace kelvaron::test {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs `program` with `args` in the folder `cwd` (the current one when
// empty), with no standard input.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "");

// Runs the kelvaron program built with the tests.
ProcessResult run_kelvaron(const std::vector<std::string>& args, const std::string& cwd = "");

}  // namespace kelvaron::test
