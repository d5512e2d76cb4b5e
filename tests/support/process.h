// Running the built program as a process, as a user or a script would.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvaron::test {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, when one did
  std::string out;       // standard output
  std::string err;       // standard error
};

// How the child is set up before the program starts.
struct ProcessOptions {
  std::string cwd;                                 // the current folder when empty
  std::vector<std::pair<int, rlim_t>> limits;      // setrlimit(resource, soft and hard)
  std::vector<int> closed;                         // of 0, 1, 2: left closed instead of captured
  bool as_nobody = false;                          // when run as root: user and group 65534, a copy
                                                   // of the program (why_nobody_cannot_run)
};

class TempDir;

// A started process; wait() collects it.
class Child {
 public:
  Child(pid_t pid, std::unique_ptr<TempDir> capture);
  ~Child();
  Child(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  ProcessResult wait();

 private:
  pid_t pid_;
  std::unique_ptr<TempDir> capture_;
};

// Starts `program` with `args`, with no standard input (/dev/null).
Child start_process(const std::string& program, const std::vector<std::string>& args,
                    const ProcessOptions& options = {});

// Runs `program` with `args` in the folder `cwd` (the current one when
// empty), with no standard input.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "");
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options);

// When run as root: why a process as nobody (user and group 65534) cannot
// run `program` from a folder of the tests, "" when it can.  As nobody the
// program is started from a copy in a folder of its own under the
// temporary folder, since the build may lie where nobody may not go (a
// clone under /root).
std::string why_nobody_cannot_run(const std::string& program = KELVARON_EXE);

// Runs the kelvaron program built with the tests.
ProcessResult run_kelvaron(const std::vector<std::string>& args, const std::string& cwd = "");
ProcessResult run_kelvaron(const std::vector<std::string>& args, const ProcessOptions& options);

}  // namespace kelvaron::test
