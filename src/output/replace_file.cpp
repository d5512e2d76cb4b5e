#include "output/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/printable.h"

namespace kelvaron {

namespace {

// The magic number of /proc, whose per-process links (/proc/self/fd/1,
// reached from /dev/stdout or /dev/fd/1) stand for open descriptors.
constexpr long kProcMagic = 0x9fa0;

bool descriptors_refused = false;

// The temporary files that exist, for the signal handler: a fixed table,
// since the handler may neither allocate nor lock.  A slot is
//   free: nothing in it;
//   busy: its owner is creating, renaming or removing the file, with the
//     cleanup signals held back in its own thread; a handler in another
//     thread waits for it to end, so that no file comes into being after
//     the handler has looked;
//   live: the file exists under `name` in the folder `folder`.
constexpr int kFree = 0, kBusy = 1, kLive = 2;
struct Slot {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");
// Streams open at once in one process: one per thread of a run, with room.
constexpr int kSlots = 64;
Slot slots[kSlots];

// The signals whose default action ends the process, apart from the
// faults and from SIGPIPE and SIGXFSZ (replace_file.h).  The real-time
// signals are added from SIGRTMIN, which the C library places above its own.
const int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT};

sigset_t cleanup_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEndingSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

void (*also_at_signal)() = nullptr;

// Makes a live slot busy, waiting out another thread that has it busy;
// false when it is not live (free, or its file gone meanwhile).  The
// caller holds the cleanup signals back, or is their handler.
bool take_live(Slot& slot) {
  for (;;) {
    int state = kLive;
    if (slot.state.compare_exchange_strong(state, kBusy)) return true;
    if (state != kBusy) return false;
  }
}

// Removes the file of every live slot.  Async-signal-safe.
void remove_all_temporaries() {
  for (Slot& slot : slots) {
    if (!take_live(slot)) continue;
    ::unlinkat(slot.folder, slot.name, 0);
    slot.state.store(kFree);
  }
}

extern "C" void remove_temporaries_and_end(int sig) {
  const int saved = errno;
  remove_all_temporaries();
  if (also_at_signal != nullptr) also_at_signal();
  errno = saved;
  // SA_RESETHAND has restored the default action; raised while the handler
  // holds the signal back, it ends the process once let through.
  ::raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Holds the cleanup signals back in this thread while a slot is busy, so
// that no handler here waits for its own thread.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = cleanup_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// The open stream of this thread, for the stops that have no other way to
// it (a numerical stop in the error handler).
thread_local ResultStream* newest = nullptr;
thread_local int newest_fd = -1;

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

// A descriptor (O_PATH) of the folder `path`, or -1 with errno.  A path
// the system would refuse as too long at once is followed a part at a
// time, each part ending at a slash: the parts resolve as the whole path
// would (links and ".." included), since the system walks it by names too.
int open_folder(const std::string& path) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  int fd = AT_FDCWD;
  std::size_t start = 0;
  // A part after the first must not begin with a slash, which would make
  // it start again at the root.
  const auto skip_slashes = [&] {
    while (start > 0 && start < path.size() && path[start] == '/') ++start;
  };
  while (path.size() - start >= PATH_MAX) {
    const std::size_t slash = path.rfind('/', start + PATH_MAX - 2);
    if (slash == std::string::npos || slash <= start) {
      if (fd != AT_FDCWD) ::close(fd);
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::string part = path.substr(start, slash + 1 - start);
    const int next = ::openat(fd, part.c_str(), kFlags);
    const int e = errno;
    if (fd != AT_FDCWD) ::close(fd);
    if (next < 0) {
      errno = e;
      return -1;
    }
    fd = next;
    start = slash + 1;
    skip_slashes();
  }
  const std::string rest = start == path.size() ? "." : path.substr(start);
  const int got = ::openat(fd, rest.c_str(), kFlags);
  const int e = errno;
  if (fd != AT_FDCWD) ::close(fd);
  errno = e;
  return got;
}

struct Choice {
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

// Why a file renamed into the folder could not take the name `base`, when
// the folder says so before anything is written: "" when nothing stands in
// the way.  An append-only folder lets no entry go (the temporary's name
// neither); a sticky one lets only the owner of the entry or of the folder
// replace it.  Errors here leave the question to the rename itself.
std::string rename_refused(int folder, const std::string& base) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  int flags = 0;
  const bool append_only = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
  if (fd >= 0) ::close(fd);
  if (append_only) return "is in an append-only folder";
  struct stat dir {};
  struct stat entry {};
  if (::fstat(folder, &dir) != 0 || (dir.st_mode & S_ISVTX) == 0 ||
      ::fstatat(folder, base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return "";
  const uid_t me = ::geteuid();
  if (entry.st_uid == me || dir.st_uid == me || has_fowner()) return "";
  return "is in a sticky folder and belongs to another user";
}

void warn_not_atomic(const std::string& name, const std::string& why, const WarningReport& warn) {
  const Warning w{"", 0, printable(name) + " " + why + "; it is written in place, so the replacement is not atomic"};
  if (warn) return warn(w);
  const std::string line = warning_line(w) + "\n";
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

constexpr char kTemporaryMark[] = ".kelvaron-";
constexpr std::size_t kRandomLength = 6;
constexpr char kRandomAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Fills the last kRandomLength characters of `name` from the alphabet.
void randomize_tail(char* name, std::size_t length) {
  unsigned char bytes[kRandomLength];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's generator (early boot, old kernels) a name only
    // needs to differ from those in the folder; O_EXCL makes it safe.
    static std::atomic<unsigned long> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 20) ^
                        (counter.fetch_add(1) * 0x9e3779b97f4a7c15ul);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
      b ^= static_cast<unsigned char>(mix >> 56);
    }
  }
  for (std::size_t i = 0; i < kRandomLength; ++i)
    name[length - kRandomLength + i] = kRandomAlphabet[bytes[i] % (sizeof kRandomAlphabet - 1)];
}

// Whether `entry` is a temporary file name of the result `base`.
bool is_temporary_of(const char* entry, const std::string& prefix) {
  if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
  const char* tail = entry + prefix.size();
  if (std::strlen(tail) != kRandomLength) return false;
  for (const char* c = tail; *c != '\0'; ++c)
    if (std::strchr(kRandomAlphabet, *c) == nullptr) return false;
  return true;
}

// Removes the temporary files of `base` that a killed run left in the
// folder: regular files of the user's, locked by no run, last changed
// longer than kStaleTemporaryAge ago.  The lock tells a live run's file
// from a dead one's; where the file system refuses locks nothing is
// removed, since no file can then be told apart.
void remove_stale_temporaries(int folder, const std::string& base) {
  const std::string prefix = "." + base + kTemporaryMark;
  if (prefix.size() + kRandomLength > NAME_MAX) return;
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  DIR* const dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(dir)) {
    if ((e->d_type != DT_REG && e->d_type != DT_UNKNOWN) || !is_temporary_of(e->d_name, prefix)) continue;
    // O_NONBLOCK and O_NOFOLLOW: whatever took the name meanwhile, the open
    // neither waits (a FIFO) nor leaves the folder (a link).
    const int t = ::openat(folder, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (t < 0) continue;
    struct stat st {};
    if (::fstat(t, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me &&
        now.tv_sec - st.st_mtim.tv_sec > kStaleTemporaryAge.count() && ::flock(t, LOCK_EX | LOCK_NB) == 0) {
      struct stat at {};
      if (::fstatat(folder, e->d_name, &at, AT_SYMLINK_NOFOLLOW) == 0 && same_inode(at, st))
        ::unlinkat(folder, e->d_name, 0);
    }
    ::close(t);
  }
  ::closedir(dir);
}

// Creates the temporary file of `base` in `folder`, in a slot of the table:
// its descriptor and slot, or -1 with errno.  A file it replaces passes on
// its permission bits and, where the process may set them, its owner and
// group; a new one is made as any new file is (the umask or a default ACL
// of the folder apply).
int create_temporary(int folder, const std::string& base, const Choice& c, int& slot_index) {
  const SignalsHeld held;
  Slot* slot = nullptr;
  for (int i = 0; i < kSlots && slot == nullptr; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kBusy)) {
      slot = &slots[i];
      slot_index = i;
    }
  }
  if (slot == nullptr) {
    errno = EMFILE;
    return -1;
  }
  slot->folder = folder;
  // The short name serves where the long one would pass the length of a
  // name the system allows, although the result's own name does.
  const std::string forms[] = {"." + base + kTemporaryMark + "XXXXXX", std::string(kTemporaryMark) + "XXXXXX"};
  int fd = -1;
  errno = ENAMETOOLONG;
  for (const std::string& form : forms) {
    if (form.size() > NAME_MAX) continue;
    std::memcpy(slot->name, form.c_str(), form.size() + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      randomize_tail(slot->name, form.size());
      fd = ::openat(folder, slot->name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    c.replaces_file ? 0600 : 0666);
      if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd >= 0 || errno != ENAMETOOLONG) break;
  }
  if (fd < 0) {
    const int e = errno;
    slot->state.store(kFree);
    slot_index = -1;
    errno = e;
    return -1;
  }
  slot->state.store(kLive);
  // Held until the rename, so that another run's sweep leaves the file.
  // Where the file system has no locks the file is written unlocked.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  if (!c.replaces_file) return fd;
  // Best effort: only root may give a file away, others may choose among
  // their own groups.
  if (c.old.st_uid != ::geteuid() || c.old.st_gid != ::getegid()) {
    if (::fchown(fd, c.old.st_uid, c.old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), c.old.st_gid);
  }
  if (::fchmod(fd, c.old.st_mode & 07777) != 0) {
    const int e = errno;
    ::close(fd);
    slot->state.store(kBusy);
    ::unlinkat(folder, slot->name, 0);
    slot->state.store(kFree);
    slot_index = -1;
    errno = e;
    return -1;
  }
  return fd;
}

// Removes the temporary file of the slot, unless a signal handler has.
void remove_temporary(int slot_index) {
  if (slot_index < 0) return;
  const SignalsHeld held;
  Slot& slot = slots[slot_index];
  if (!take_live(slot)) return;
  ::unlinkat(slot.folder, slot.name, 0);
  slot.state.store(kFree);
}

// Renames the temporary file of the slot over `base`; false with errno.
// The slot is free afterwards either way, the file gone on failure.
bool rename_temporary(int slot_index, const std::string& base) {
  const SignalsHeld held;
  Slot& slot = slots[slot_index];
  if (!take_live(slot)) {
    errno = ENOENT;  // a handler removed it, in another thread
    return false;
  }
  const bool renamed = ::renameat(slot.folder, slot.name, slot.folder, base.c_str()) == 0;
  const int e = errno;
  if (!renamed) ::unlinkat(slot.folder, slot.name, 0);
  slot.state.store(kFree);
  errno = e;
  return renamed;
}

// The descriptor of the in-place way, or -1 with errno: the regular file
// decided on (a new one where c.replaces_file is false), never a link,
// locked against other runs writing it in place, then emptied.  The lock
// waits: concurrent runs write one after the other, and the last one's
// whole result stays.
int open_in_place(int folder, const std::string& base, const Choice& c) {
  const int flags = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (c.replaces_file ? 0 : O_CREAT | O_EXCL);
  const int fd = ::openat(folder, base.c_str(), flags, 0666);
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

void install_cleanup_handlers(void (*also)()) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  also_at_signal = also;
  const sigset_t set = cleanup_signals();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&set, sig) != 1) continue;
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_end;
    // Every cleanup signal waits while the handler runs, and so does
    // SIGTTOU, which would stop a process that erases its progress line
    // from the background.
    sa.sa_mask = set;
    sigaddset(&sa.sa_mask, SIGTTOU);
    sa.sa_flags = static_cast<int>(SA_RESETHAND);
    ::sigaction(sig, &sa, nullptr);
  }
}

void refuse_descriptor_names() { descriptors_refused = true; }

bool descriptor_names_refused() { return descriptors_refused; }

bool names_a_descriptor(const std::string& name) { return descriptor_named(name) >= 0; }

int stat_path(const std::string& path, struct stat& st) {
  if (path.size() < PATH_MAX) return ::stat(path.c_str(), &st);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int folder = open_folder(path.substr(0, slash));
  if (folder < 0) return -1;
  const std::string base = path.substr(slash + 1);
  const int got = base.empty() ? ::fstat(folder, &st) : ::fstatat(folder, base.c_str(), &st, 0);
  const int e = errno;
  ::close(folder);
  errno = e;
  return got;
}

ResultStream::~ResultStream() { discard(); }

// Decides by the object the name opens, never by an earlier look at the
// name, so that a name swapped meanwhile can only make the run replace the
// name, never write into the file another name leads to.  The open has
// neither O_CREAT nor O_TRUNC: a regular file is closed as it was.
std::FILE* ResultStream::open(const std::string& name, int& error, const WarningReport& warn) {
  discard();
  Choice c;
  int fd = -1;
  const std::size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto fail = [&](int e) -> std::FILE* {
    error = e;
    if (fd >= 0) ::close(fd);
    release();
    return nullptr;
  };
  if (const int inherited = descriptor_named(name); inherited >= 0) {
    // Written through the descriptor itself, at its offset and with its
    // flags (O_APPEND kept): reopening the name would truncate what it holds.
    const int mode = ::fcntl(inherited, F_GETFL);
    if (descriptors_refused || mode < 0 || (mode & O_ACCMODE) == O_RDONLY)
      return fail(descriptors_refused ? EPERM : mode < 0 ? errno : EBADF);
    if (inherited == STDOUT_FILENO) std::fflush(stdout);
    fd = ::fcntl(inherited, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return fail(errno);
    way_ = Way::descriptor;
  } else if (base.empty()) {
    // No file: the open says why (ENOENT, EISDIR, ENOTDIR).
    const int got = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (got >= 0) {
      ::close(got);
      errno = EISDIR;
    }
    return fail(errno);
  } else {
    folder_ = open_folder(slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash));
    if (folder_ < 0) return fail(errno);
    // O_NONBLOCK: a FIFO that nobody reads fails at once (ENXIO) instead of
    // holding the run until a reader comes; writes then block as usual.
    fd = ::openat(folder_, base.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
      const int e = errno;
      // ENOENT: no such name yet, or a dangling link.  A link to a file
      // that may not be opened for writing is replaced, as any link to a
      // regular file is: the file itself is never written.
      if (e != ENOENT && !(::fstatat(folder_, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
                           ::fstatat(folder_, base.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)))
        return fail(e);
      way_ = Way::temporary;
    } else if (::fstat(fd, &st) != 0) {
      return fail(errno);
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)) {
      if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return fail(errno);
      way_ = Way::direct;
    } else {
      ::close(fd);
      fd = -1;
      // A block device: nothing a result is written to, and a link swapped
      // in could make the run write over a disk.
      if (!S_ISREG(st.st_mode)) return fail(ENOTSUP);
      // The regular file at the name itself (not reached through a link,
      // not swapped since the open) passes on its mode and owner, and with
      // more than one hard link is written in place.  Any other way it was
      // reached, the name is replaced.
      struct stat at {};
      if (::fstatat(folder_, base.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(at.st_mode) &&
          same_inode(at, st)) {
        c.replaces_file = true;
        c.old = st;
      }
      way_ = c.replaces_file && st.st_nlink > 1 ? Way::in_place : Way::temporary;
    }
  }
  if (way_ == Way::temporary) {
    const std::string refused = rename_refused(folder_, base);
    if (!refused.empty()) {
      // A file at the name is written in place, a new one created in place;
      // a link there can be neither replaced nor followed.
      if (!c.replaces_file && ::fstatat(folder_, base.c_str(), &c.old, AT_SYMLINK_NOFOLLOW) == 0) return fail(EPERM);
      warn_not_atomic(name, refused, warn);
      way_ = Way::in_place;
    } else {
      remove_stale_temporaries(folder_, base);
      fd = create_temporary(folder_, base, c, slot_);
      const int e = errno;
      // Only where no file may be made in the folder is the old result
      // written in place; a full disk, no inode or no descriptor left fails
      // the run with the old result untouched.
      if (fd < 0 && c.replaces_file && (e == EACCES || e == EPERM || e == EROFS || e == ENAMETOOLONG)) {
        warn_not_atomic(name, std::string("is in a folder where no file can be created (") + std::strerror(e) + ")",
                        warn);
        way_ = Way::in_place;
      } else if (fd < 0) {
        return fail(e);
      }
    }
  } else if (way_ == Way::in_place) {
    warn_not_atomic(name, "has " + std::to_string(c.old.st_nlink) + " hard links", warn);
  }
  if (way_ == Way::in_place) {
    fd = open_in_place(folder_, base, c);
    if (fd < 0) return fail(errno);
  }
  if (way_ == Way::temporary) {
    lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (lock_ < 0) return fail(errno);
  }
  file_ = ::fdopen(fd, "w");
  if (file_ == nullptr) return fail(errno);
  name_ = name;
  newest = this;
  newest_fd = fd;
  return file_;
}

bool ResultStream::close(int& error) {
  std::FILE* const file = std::exchange(file_, nullptr);
  if (file == nullptr) return true;
  bool ok = std::fflush(file) == 0;
  if (!ok) error = errno;
  if (ok && way_ == Way::in_place) {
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
  if (way_ == Way::temporary && slot_ >= 0) {
    if (ok) {
      const std::size_t slash = name_.rfind('/');
      ok = rename_temporary(slot_, slash == std::string::npos ? name_ : name_.substr(slash + 1));
      if (!ok) error = errno;
      slot_ = -1;
    }
  }
  release();
  return ok;
}

void ResultStream::discard() {
  std::FILE* const file = std::exchange(file_, nullptr);
  release();
  if (file != nullptr) std::fclose(file);
}

// Removes the temporary file, if one is left, and lets go of the folder
// and the lock.
void ResultStream::release() {
  remove_temporary(slot_);
  slot_ = -1;
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
  way_ = Way::direct;
  if (newest == this) {
    newest = nullptr;
    newest_fd = -1;
  }
}

void finish_result_stream_at_stop() {
  ResultStream* const stream = newest;
  if (stream != nullptr && stream->file() != nullptr) {
    int error = 0;
    if (!stream->close(error)) {
      std::fflush(stdout);
      const std::string line = " Error - Can't write " + printable(stream->name()) + ": " + std::strerror(error) + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  }
  remove_result_temporaries();
}

void remove_result_temporaries() {
  const SignalsHeld held;
  remove_all_temporaries();
}

int open_result_descriptor() { return newest_fd; }

}  // namespace kelvaron
