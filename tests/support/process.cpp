/*
 * Runs a program as a child process and hands back its exit status or signal with what it wrote.
 * start_process opens capture files in a temporary folder, forks, sets up the child and executes
 * the program; the returned Child owns both the process and the folder, and its wait reads the
 * files back once the process has ended. The run_process and run_kelvaron forms start and wait in
 * one call. When the caller is root, a child can run as an unprivileged user from a copy of the
 * program, which is cached for the life of the test process.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/temp_dir.h"

namespace kelvaron::test {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool is_closed(const ProcessOptions& o, int fd) { return std::find(o.closed.begin(), o.closed.end(), fd) != o.closed.end(); }

// The copy of `program` that nobody may run, made once: in a folder of
// mode 0755 under the temporary folder, removed at the tests' end.  The
// program itself when the copy cannot be made.
const std::string& copy_for_nobody(const std::string& program) {
  static std::map<std::string, std::string> copies;
  static std::vector<std::unique_ptr<TempDir>> folders;
  const auto found = copies.find(program);
  if (found != copies.end()) return found->second;
  std::string& copy = copies[program];
  // The fallback is stored first, so a failed copy is remembered too and not tried again. The
  // returned reference stays good, since later insertions into a std::map do not move its
  // elements.
  copy = program;
  auto folder = std::make_unique<TempDir>();
  const std::string path = folder->path(std::filesystem::path(program).filename().string());
  std::error_code ec;
  if (std::filesystem::copy_file(program, path, ec) && chmod(folder->dir().c_str(), 0755) == 0 &&
      chmod(path.c_str(), 0755) == 0) {
    copy = path;
  }
  folders.push_back(std::move(folder));
  return copy;
}

}  // namespace

Child::Child(pid_t pid, std::unique_ptr<TempDir> capture) : pid_(pid), capture_(std::move(capture)) {}

// The source gives up its pid, so its destructor does not wait for a process that now belongs to
// this object.
Child::Child(Child&& other) noexcept : pid_(other.pid_), capture_(std::move(other.capture_)) { other.pid_ = -1; }

Child::~Child() {
  // Blocks until the child ends, so that no zombie is left; the result is dropped.
  if (pid_ > 0) wait();
}

ProcessResult Child::wait() {
  ProcessResult result;
  // After a move, a failed fork or an earlier wait, the result keeps its defaults: status -1,
  // signal 0 and no output.
  if (pid_ <= 0) return result;
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) {
    // An exit with 3 gives status 3 and signal 0; a death by signal 9 gives status -1 and signal
    // 9.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  pid_ = -1;
  result.out = slurp(capture_->path("stdout"));
  result.err = slurp(capture_->path("stderr"));
  return result;
}

Child start_process(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options) {
  auto capture = std::make_unique<TempDir>();
  const std::string out_path = capture->path("stdout");
  const std::string err_path = capture->path("stderr");
  // Everything the child needs is made before the fork: a forked child of
  // a threaded test must not allocate.
  const bool as_nobody = options.as_nobody && geteuid() == 0;
  const std::string& path = as_nobody ? copy_for_nobody(program) : program;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    // Status 127 stands for any failed step of the set-up as well as for a failed execv.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    const int fds[3] = {in, out, err};
    for (int fd = 0; fd <= 2; ++fd) {
      if (is_closed(options, fd)) {
        // The capture file exists all the same, so wait reads empty text for a closed stream.
        close(fd);
      } else if (dup2(fds[fd], fd) != fd) {
        _exit(127);
      }
    }
    // The user id goes last, because without root the process could no longer change its groups.
    // The capture files are already open, so the new user needs no access to their folder.
    if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(127);
    for (const auto& [resource, value] : options.limits) {
      const rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) _exit(127);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  for (const int fd : {in, out, err})
    if (fd >= 0) close(fd);
  return Child(pid, std::move(capture));
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  return start_process(program, args, options).wait();
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  ProcessOptions options;
  options.cwd = cwd;
  return run_process(program, args, options);
}

std::string why_nobody_cannot_run(const std::string& program) {
  if (geteuid() != 0) return "";
  // An unchanged path is how copy_for_nobody reports failure.
  if (copy_for_nobody(program) == program) return "no copy of " + program + " could be made in the temporary folder";
  // From a folder such as the tests' own, asking for the version.
  TempDir dir;
  if (chmod(dir.dir().c_str(), 0755) != 0) return "the temporary folder's mode cannot be set";
  ProcessOptions options;
  options.cwd = dir.dir();
  options.as_nobody = true;
  const ProcessResult r = run_process(program, {"--version"}, options);
  if (r.exit_status == 0) return "";
  return "nobody cannot run " + copy_for_nobody(program) + " from " + dir.dir() + " (status " +
         std::to_string(r.exit_status) + "; the temporary folder may be out of reach or mounted noexec)";
}

ProcessResult run_kelvaron(const std::vector<std::string>& args, const std::string& cwd) {
  return run_process(KELVARON_EXE, args, cwd);
}

ProcessResult run_kelvaron(const std::vector<std::string>& args, const ProcessOptions& options) {
  return run_process(KELVARON_EXE, args, options);
}

}  // namespace kelvaron::test
