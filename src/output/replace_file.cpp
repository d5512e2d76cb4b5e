#include "output/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// direct: a FIFO, a character device or a socket, written through the
// descriptor the name opened; descriptor: a copy of an inherited descriptor
// (/dev/stdout); temporary: a new file renamed over the name; in_place: the
// regular file at the name, locked and rewritten.
enum class Way { direct, descriptor, temporary, in_place };

struct Stream {
  std::FILE* file = nullptr;
  std::string name;
  Way way = Way::direct;
};
Stream stream;

bool descriptors_refused = false;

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

// The descriptor N when `path` is, or leads through symbolic links to, this
// process's /proc/PID/fd/N (/dev/stdout, /dev/fd/N, /proc/self/fd/N), which
// stands for an open descriptor; else -1.
int descriptor_named(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
    struct statfs fs {};
    const std::string folder = folder_of(path);
    if (::statfs(folder.c_str(), &fs) == 0 && fs.f_type == kProcMagic) {
      char real[PATH_MAX];
      if (::realpath(folder.c_str(), real) == nullptr) return -1;
      const std::string pid = "/proc/" + std::to_string(::getpid());
      if (real != pid + "/fd" && real != pid + "/task/" + std::to_string(::gettid()) + "/fd") return -1;
      const std::string n = path.substr(path.rfind('/') + 1);
      if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) return -1;
      return std::stoi(n);
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return -1;
    const std::string next(target, static_cast<std::size_t>(n));
    path = next.front() == '/' ? next : folder + "/" + next;
  }
  return -1;
}

struct Choice {
  Way way = Way::direct;
  bool replaces_file = false;  // `old` describes the regular file at the name
  struct stat old {};
};

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the process may override the sticky bit's rule.
bool has_fowner() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// Why a file renamed into the name's folder could not take the name, when
// the folder says so before anything is written: "" when nothing stands in
// the way.  An append-only folder lets no entry go (the temporary's name
// neither); a sticky one lets only the owner of the entry or of the folder
// replace it.  Errors here leave the question to the rename itself.
std::string rename_refused(const std::string& name) {
  const std::string folder = folder_of(name);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat dir {};
  int flags = 0;
  const bool append_only = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
  const bool known = ::fstat(fd, &dir) == 0;
  ::close(fd);
  if (append_only) return "is in an append-only folder";
  struct stat entry {};
  if (!known || (dir.st_mode & S_ISVTX) == 0 || ::lstat(name.c_str(), &entry) != 0) return "";
  const uid_t me = ::geteuid();
  if (entry.st_uid == me || dir.st_uid == me || has_fowner()) return "";
  return "is in a sticky folder and belongs to another user";
}

// Decides by the object the name opens, never by an earlier look at the
// name, so that a name swapped meanwhile can only make the run replace the
// name, never write into the file another name leads to.  The open has
// neither O_CREAT nor O_TRUNC: a regular file is closed as it was.  For the
// direct way `fd` is the descriptor opened; false with errno when the
// result cannot be written.
bool choose_way(const std::string& name, Choice& c, int& fd) {
  fd = -1;
  if (name.empty() || name.back() == '/') {
    // No file: the open says why (ENOENT, EISDIR, ENOTDIR).
    const int got = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (got >= 0) {
      ::close(got);
      errno = EISDIR;
    }
    return false;
  }
  // O_NONBLOCK: a FIFO that nobody reads fails at once (ENXIO) instead of
  // holding the run until a reader comes; writes then block as usual.
  const int got = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (got < 0) {
    const int e = errno;
    // ENOENT: no such name yet, or a dangling link (a missing folder on the
    // way shows again at the temporary file's creation).  A link to a file
    // that may not be opened for writing is replaced, as any link to a
    // regular file is: the file itself is never written.
    if (e == ENOENT || (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(name.c_str(), &st) == 0 &&
                        S_ISREG(st.st_mode))) {
      c.way = Way::temporary;
      return true;
    }
    errno = e;
    return false;
  }
  if (::fstat(got, &st) != 0) {
    const int e = errno;
    ::close(got);
    errno = e;
    return false;
  }
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)) {
    if (::fcntl(got, F_SETFL, ::fcntl(got, F_GETFL) & ~O_NONBLOCK) != 0) {
      const int e = errno;
      ::close(got);
      errno = e;
      return false;
    }
    fd = got;
    c.way = Way::direct;
    return true;
  }
  ::close(got);
  if (!S_ISREG(st.st_mode)) {
    // A block device: nothing a result is written to, and a link swapped
    // in could make the run write over a disk.
    errno = ENOTSUP;
    return false;
  }
  // The regular file at the name itself (not reached through a link, not
  // swapped since the open) passes on its mode and owner, and with more
  // than one hard link is written in place.  Any other way it was reached,
  // the name is replaced.
  struct stat at {};
  if (::lstat(name.c_str(), &at) == 0 && S_ISREG(at.st_mode) && same_inode(at, st)) {
    c.replaces_file = true;
    c.old = st;
  }
  c.way = c.replaces_file && st.st_nlink > 1 ? Way::in_place : Way::temporary;
  return true;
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

// The descriptor of the in-place way, or -1 with errno: the regular file
// decided on (a new one where c.replaces_file is false), never a link,
// locked against other runs writing it in place, then emptied.  The lock
// waits: concurrent runs write one after the other, and the last one's
// whole result stays.
int open_in_place(const std::string& name, const Choice& c) {
  const int flags = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (c.replaces_file ? 0 : O_CREAT | O_EXCL);
  const int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  int e = 0;
  if (::fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode) || (c.replaces_file && !same_inode(st, c.old))) {
    e = EAGAIN;  // another file took the name meanwhile
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    e = errno;
  } else {
    // Where the file system refuses locks (ENOLCK) the file is written
    // unlocked, as before.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (::ftruncate(fd, 0) != 0) e = errno;
  }
  if (e != 0) {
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

void refuse_descriptor_names() { descriptors_refused = true; }

bool descriptor_names_refused() { return descriptors_refused; }

bool names_a_descriptor(const std::string& name) { return descriptor_named(name) >= 0; }

std::FILE* open_result_stream(const std::string& name, int& error, const WarningReport& warn) {
  Choice c;
  int fd = -1;
  if (const int inherited = descriptor_named(name); inherited >= 0) {
    // Written through the descriptor itself, at its offset and with its
    // flags (O_APPEND kept): reopening the name would truncate what it holds.
    const int mode = ::fcntl(inherited, F_GETFL);
    if (descriptors_refused || mode < 0 || (mode & O_ACCMODE) == O_RDONLY) {
      error = descriptors_refused ? EPERM : mode < 0 ? errno : EBADF;
      return nullptr;
    }
    if (inherited == STDOUT_FILENO) std::fflush(stdout);
    fd = ::fcntl(inherited, F_DUPFD_CLOEXEC, 3);
    c.way = Way::descriptor;
  } else if (!choose_way(name, c, fd)) {
    error = errno;
    return nullptr;
  }
  if (c.way == Way::temporary) {
    const std::string refused = rename_refused(name);
    if (!refused.empty()) {
      // A file at the name is written in place, a new one created in place;
      // a link there can be neither replaced nor followed.
      if (!c.replaces_file && ::lstat(name.c_str(), &c.old) == 0) {
        error = EPERM;
        return nullptr;
      }
      warn_not_atomic(name, refused, warn);
      c.way = Way::in_place;
    } else {
      fd = create_temporary(name, c);
      // Only where no file may be made in the folder is the old result
      // written in place; a full disk, no inode or no descriptor left fails
      // the run with the old result untouched.  A path too long for the
      // temporary name is written in place too, as before.
      const int e = errno;
      if (fd < 0 && c.replaces_file && (e == EACCES || e == EPERM || e == EROFS || e == ENAMETOOLONG)) {
        warn_not_atomic(name, std::string("is in a folder where no file can be created (") + std::strerror(e) + ")",
                        warn);
        c.way = Way::in_place;
      } else if (fd < 0) {
        error = e;
        return nullptr;
      }
    }
  } else if (c.way == Way::in_place) {
    warn_not_atomic(name, "has " + std::to_string(c.old.st_nlink) + " hard links", warn);
  }
  if (c.way == Way::in_place) fd = open_in_place(name, c);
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
  stream = Stream{file, name, c.way};
  return file;
}

bool close_result_stream(int& error) {
  std::FILE* const file = std::exchange(stream.file, nullptr);
  if (file == nullptr) return true;
  bool ok = std::fflush(file) == 0;
  if (!ok) error = errno;
  if (ok && stream.way == Way::in_place) {
    // Cuts what a run without the lock (locks refused) may have left
    // beyond this result.
    const int fd = ::fileno(file);
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd, end) != 0) {
      ok = false;
      error = errno;
    }
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (stream.way != Way::temporary) return ok;
  stream.way = Way::direct;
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
  if (stream.way == Way::temporary) remove_temporary();
  stream.way = Way::direct;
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
