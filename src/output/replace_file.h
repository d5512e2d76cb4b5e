// Writing a file that replaces another whole or not at all: the result file
// of a run.
//
// The object the name opens decides the way, never an earlier look at the
// name: the name is opened once for writing, without creating or truncating,
// and what the descriptor shows is taken (a name swapped meanwhile can only
// make the run replace the name, never write into another file):
//   - nothing yet, a regular file, a symbolic link to a regular file or a
//     dangling one: the new content goes into a temporary file created
//     exclusively in the same folder, ".NAME.kelvaron-XXXXXX" (six random
//     letters and digits; ".kelvaron-XXXXXX" where the longer one would
//     pass the system's length of a name), which is renamed over the name
//     once it is complete.  A link is replaced by the new file; its target
//     is never written.  A file being replaced passes its permission bits
//     (and its owner and group, where the process may set them) to the new
//     one;
//   - a regular file with more than one hard link, one in a folder where no
//     file may be created (EACCES, EPERM, EROFS), one in a sticky folder
//     that belongs to another user and one in an append-only folder (where
//     the rename would be refused; a new name there is created in place):
//     written in place, with a warning on standard error that the
//     replacement is not atomic.  In place means opened without following
//     a link, checked to be the file decided on, locked (flock, waiting for
//     other runs), emptied, written and cut at its end, so that concurrent
//     runs leave one run's whole result.  A link in such a sticky or
//     append-only folder is refused (EPERM).  A full disk, no inode or no
//     descriptor left fails the run with the old file untouched;
//   - a name such as /dev/stdout or /dev/fd/N, which stands for one of the
//     process's open descriptors: written through that descriptor, at its
//     offset and with its flags, so a descriptor opened to append keeps what
//     it holds;
//   - a FIFO, a character device such as /dev/null or a socket: written
//     through the descriptor opened.  A FIFO without a reader fails at once
//     (ENXIO) instead of holding the run.  A block device is refused
//     (ENOTSUP), so is a folder (EISDIR).
// Until the rename the run holds an advisory lock (flock) on its
// temporary file.  A run killed by SIGKILL leaves its temporary behind; the
// next run on the same name removes each ".NAME.kelvaron-XXXXXX" there that
// is a regular file of the user's, that no run holds locked and that was
// last modified more than kStaleTemporaryAge ago.  Where the file system
// refuses locks (ENOLCK, ENOSYS) nothing is removed.
//
// The name is reached through a descriptor of its folder, kept for the
// run: the temporary file is made, renamed and removed relative to it, so
// a name of any length the system can reach works (a folder path longer
// than PATH_MAX is opened a part at a time).
//
// With install_cleanup_handlers, until the rename, every signal whose
// default action ends the process removes the temporary file before it
// ends the process (with its usual status).  Nothing is synced to the
// disk: the replacement is atomic for the process's own failures, its
// signals and concurrent runs, not against a crash of the system.
//
// Each ResultStream is one run's; several may be open at once in threads
// of one process, and the signal handler finds the temporary files of all.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "common/warnings.h"

namespace kelvaron {

// Temporary files of this name left by a killed run are removed from this
// age of their last change on.
constexpr std::chrono::seconds kStaleTemporaryAge{600};

// Makes every signal whose default action ends the process (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGIO, SIGPWR, SIGABRT, the real-time signals; not the faults
// SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and SIGSYS, which belong to
// debuggers and sanitizers, nor SIGPIPE and SIGXFSZ, which the program
// ignores) remove the temporary files of open streams before it ends the
// process as it would have; a signal the process was started with ignored
// stays ignored.  `also`, when given, is called by the handler after that,
// before the signal is raised again; it must be async-signal-safe.  The
// program installs them at its start.  A library user that keeps its
// host's signals (the Python module) does not, and such a signal may then
// leave the temporary file behind (a later run removes it, as above).
void install_cleanup_handlers(void (*also)() = nullptr);

// From then on a name that stands for one of the process's descriptors is
// not written (EPERM): a library in a host process (the Python module)
// leaves the host's descriptors alone.
void refuse_descriptor_names();
bool descriptor_names_refused();

// True when `name` is, or leads through symbolic links to, one of the
// process's open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N).
bool names_a_descriptor(const std::string& name);

// stat(2) of `path`, of any length the system can reach (a folder path
// longer than PATH_MAX is followed a part at a time, as the stream's name
// is); -1 with errno when it fails.
int stat_path(const std::string& path, struct stat& st);

// The stream of one run's result.  The destructor discards a stream still
// open.
class ResultStream {
 public:
  ResultStream() = default;
  ~ResultStream();
  ResultStream(const ResultStream&) = delete;
  ResultStream& operator=(const ResultStream&) = delete;

  // Opens the stream that will replace (or create) `name`.  nullptr when it
  // cannot be created, with the system's reason in `error`.  The warning
  // that the replacement is not atomic goes to `warn`, or without one
  // straight to standard error.  One stream at a time per object.
  std::FILE* open(const std::string& name, int& error, const WarningReport& warn = nullptr);

  // Flushes and closes the stream and, on the temporary way, renames the
  // file over the name.  False, with the reason in `error` and the
  // temporary file removed (the old file untouched), when a write, the
  // close or the rename fails.  True when no stream is open.
  bool close(int& error);

  // After a failure: removes the temporary file, so the old file stays as
  // it was, and closes the stream (written directly or in place, it keeps
  // what reached it).
  void discard();

  std::FILE* file() const { return file_; }
  const std::string& name() const { return name_; }

 private:
  enum class Way { direct, descriptor, temporary, in_place };
  void release();

  std::FILE* file_ = nullptr;
  std::string name_;
  Way way_ = Way::direct;
  int folder_ = -1;  // the name's folder (temporary and in-place ways)
  int lock_ = -1;    // holds the temporary file's lock until after the rename
  int slot_ = -1;    // the temporary file's entry in the signal handler's table
};

// For the stops that end the process:
//
// The end of a numerical stop: what this thread's newest open stream
// holds replaces the old file, as a complete run's result would.  When
// that fails, the old file stays and " Error - Can't write NAME: REASON"
// goes to standard error.  Every other temporary file goes.
void finish_result_stream_at_stop();

// Removes the temporary file of every open stream of the process, so that
// the old results stay as they were; the streams themselves are left to
// the process's exit.
void remove_result_temporaries();

// The descriptor of this thread's newest open stream, -1 when none: the
// progress line keeps off the terminal that receives the result.
int open_result_descriptor();

}  // namespace kelvaron
