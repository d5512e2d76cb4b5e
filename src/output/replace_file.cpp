#include "output/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/printable.h"

namespace kelvaron {

namespace {

// The process's file-mode mask.  Linux reports it in /proc/self/status, which
// leaves it alone; setting it to read it back is the fallback, and for that
// instant another thread's new file would get the wrong mode (the Python
// module runs beside other threads).
mode_t current_umask() {
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The magic number of /proc, whose per-process links (/proc/self/fd/1,
// reached from /dev/stdout or /dev/fd/1) stand for open descriptors.
constexpr long kProcMagic = 0x9fa0;

enum class Way { direct, temporary, in_place };

struct Stream {
  std::FILE* file = nullptr;
  std::string name;
  bool temporary = false;
};
Stream stream;

// The temporary file's path, built before the file exists, so that the
// signal handler has nothing to do but unlink it.
char temp_path[PATH_MAX];
volatile std::sig_atomic_t temp_exists = 0;

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temporary_and_end(int sig) {
  if (temp_exists != 0) ::unlink(temp_path);
  // SA_RESETHAND has restored the default action and SA_NODEFER left the
  // signal unblocked: this ends the process as the signal would have.
  ::raise(sig);
}

// Holds the cleanup signals back while the temporary file comes into being
// or goes, so that temp_exists always tells the truth when a handler runs.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kCleanupSignals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void remove_temporary() {
  const SignalsHeld held;
  if (temp_exists != 0) ::unlink(temp_path);
  temp_exists = 0;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// True when `path` is, or leads through symbolic links to, a link of /proc
// that stands for an open descriptor: /dev/stdout, /dev/fd/N.  Such a name
// is written directly even when the descriptor is a regular file.
bool names_a_descriptor(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    struct statfs fs {};
    const std::string folder = folder_of(path);
    if (::statfs(folder.c_str(), &fs) == 0 && fs.f_type == kProcMagic) return true;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
    const std::string next(target, static_cast<std::size_t>(n));
    path = next.front() == '/' ? next : folder + "/" + next;
  }
  return false;
}

struct Choice {
  Way way = Way::direct;
  bool replaces_file = false;  // `old` describes the regular file replaced
  struct stat old {};
};

Choice choose_way(const std::string& name) {
  Choice c;
  if (name.empty() || name.back() == '/') return c;
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) {
    // No such name yet: a new file.  Any other failure (a missing folder
    // on the way is ENOENT too) shows again, with its reason, at the open.
    if (errno == ENOENT) c.way = Way::temporary;
    return c;
  }
  if (S_ISLNK(st.st_mode)) {
    if (names_a_descriptor(name)) return c;
    struct stat target {};
    if (::stat(name.c_str(), &target) != 0) {
      if (errno == ENOENT) c.way = Way::temporary;  // dangling
    } else if (S_ISREG(target.st_mode)) {
      c.way = Way::temporary;
    }
    return c;
  }
  if (!S_ISREG(st.st_mode)) return c;
  // A file the process may not write is refused, as the open would refuse
  // it, rather than replaced by the rename.
  if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return c;
  c.replaces_file = true;
  c.old = st;
  c.way = st.st_nlink > 1 ? Way::in_place : Way::temporary;
  return c;
}

void warn_not_atomic(const std::string& name, const std::string& why, const WarningReport& warn) {
  const Warning w{"", 0, printable(name) + " " + why + "; it is written in place, so the replacement is not atomic"};
  if (warn) return warn(w);
  const std::string line = warning_line(w) + "\n";
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The descriptor of the temporary way, or -1 with errno.
int create_temporary(const std::string& name, const Choice& c) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // The short name serves where the long one would not fit a name the
  // system allows, although the result's own name does (NAME_MAX less the
  // 17 bytes the long name adds, or the whole path within PATH_MAX).
  const std::string patterns[] = {folder + "." + base + ".kelvaron-XXXXXX", folder + ".kelvaron-XXXXXX"};
  int fd = -1;
  errno = ENAMETOOLONG;
  for (const std::string& pattern : patterns) {
    if (pattern.size() >= sizeof temp_path) continue;
    const SignalsHeld held;
    std::memcpy(temp_path, pattern.c_str(), pattern.size() + 1);
    fd = ::mkostemp(temp_path, O_CLOEXEC);
    if (fd >= 0) {
      temp_exists = 1;
      break;
    }
    if (errno != ENAMETOOLONG) return -1;
  }
  if (fd < 0) return -1;
  mode_t mode = 0;
  if (c.replaces_file) {
    // Best effort: only root may give a file away, others may choose among
    // their own groups.
    if (c.old.st_uid != ::geteuid() || c.old.st_gid != ::getegid()) {
      if (::fchown(fd, c.old.st_uid, c.old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), c.old.st_gid);
    }
    mode = c.old.st_mode & 07777;
  } else {
    // mkostemp creates 0600; a new result gets what an ordinary create
    // would give it.
    mode = 0666 & ~current_umask();
  }
  if (::fchmod(fd, mode) != 0) {
    const int e = errno;
    ::close(fd);
    remove_temporary();
    errno = e;
    return -1;
  }
  return fd;
}

// The descriptor of the direct and the in-place ways, or -1 with errno.
int open_named(const std::string& name, Way way) {
  // O_NONBLOCK: a FIFO that nobody reads fails at once (ENXIO) instead of
  // holding the run until a reader comes; writes then block as usual.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | (way == Way::in_place ? O_NOFOLLOW : 0);
  const int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) return -1;
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

void install_cleanup_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_temporary_and_end;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    ::sigaction(sig, &sa, nullptr);
  }
}

std::FILE* open_result_stream(const std::string& name, int& error, const WarningReport& warn) {
  Choice c = choose_way(name);
  int fd = -1;
  if (c.way == Way::temporary) {
    fd = create_temporary(name, c);
    if (fd < 0 && c.replaces_file) {
      warn_not_atomic(name, std::string("is in a folder where no file can be created (") + std::strerror(errno) + ")", warn);
      c.way = Way::in_place;
    } else if (fd < 0) {
      error = errno;
      return nullptr;
    }
  } else if (c.way == Way::in_place) {
    warn_not_atomic(name, "has " + std::to_string(c.old.st_nlink) + " hard links", warn);
  }
  if (fd < 0) fd = open_named(name, c.way);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  std::FILE* const file = ::fdopen(fd, "w");
  if (file == nullptr) {
    error = errno;
    ::close(fd);
    if (c.way == Way::temporary) remove_temporary();
    return nullptr;
  }
  stream = Stream{file, name, c.way == Way::temporary};
  return file;
}

bool close_result_stream(int& error) {
  std::FILE* const file = std::exchange(stream.file, nullptr);
  if (file == nullptr) return true;
  bool ok = std::fflush(file) == 0;
  if (!ok) error = errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!stream.temporary) return ok;
  stream.temporary = false;
  if (ok) {
    const SignalsHeld held;
    if (::rename(temp_path, stream.name.c_str()) == 0) {
      temp_exists = 0;
      return true;
    }
    ok = false;
    error = errno;
  }
  remove_temporary();
  return ok;
}

void discard_result_stream() {
  std::FILE* const file = std::exchange(stream.file, nullptr);
  if (stream.temporary) remove_temporary();
  stream.temporary = false;
  if (file != nullptr) std::fclose(file);
}

void finish_result_stream_at_stop() {
  int error = 0;
  if (close_result_stream(error)) return;
  const std::string line = " Error - Can't write " + printable(stream.name) + ": " + std::strerror(error) + "\n";
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kelvaron
