#include "support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace kelvaron::test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool is_closed(const ProcessOptions& o, int fd) { return std::find(o.closed.begin(), o.closed.end(), fd) != o.closed.end(); }

}  // namespace

Child::Child(pid_t pid, std::unique_ptr<TempDir> capture) : pid_(pid), capture_(std::move(capture)) {}

Child::Child(Child&& other) noexcept : pid_(other.pid_), capture_(std::move(other.capture_)) { other.pid_ = -1; }

Child::~Child() {
  if (pid_ > 0) wait();
}

ProcessResult Child::wait() {
  ProcessResult result;
  if (pid_ <= 0) return result;
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) {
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
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    const int fds[3] = {in, out, err};
    for (int fd = 0; fd <= 2; ++fd) {
      if (is_closed(options, fd)) {
        close(fd);
      } else if (dup2(fds[fd], fd) != fd) {
        _exit(127);
      }
    }
    if (options.as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(127);
    for (const auto& [resource, value] : options.limits) {
      const rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) _exit(127);
    }
    execv(program.c_str(), argv.data());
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

ProcessResult run_kelvaron(const std::vector<std::string>& args, const std::string& cwd) {
  return run_process(KELVARON_EXE, args, cwd);
}

ProcessResult run_kelvaron(const std::vector<std::string>& args, const ProcessOptions& options) {
  return run_process(KELVARON_EXE, args, options);
}

}  // namespace kelvaron::test
