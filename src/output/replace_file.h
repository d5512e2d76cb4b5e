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
//     characters; ".kelvaron-XXXXXX" where the longer name would be too
//     long for the system), which is renamed over the name once it is
//     complete.  A link is replaced by the new file; its target is never
//     written.  A file being replaced passes its permission bits (and its
//     owner and group, where the process may set them) to the new one;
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
// With install_cleanup_handlers, until the rename, SIGINT, SIGTERM and
// SIGHUP remove the temporary file before they end the process (with their
// usual status).  Nothing is synced to the
// disk: the replacement is atomic for the process's own failures, its
// signals and concurrent runs, not against a crash of the system.
//
// One stream at a time, for the whole process.
#pragma once

#include <cstdio>
#include <string>

#include "common/warnings.h"

namespace kelvaron {

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file, while there is
// one, before they end the process as they would have; a signal the process
// was started with ignored stays ignored.  The program installs them at its
// start.  A library user that keeps its host's signals (the Python module)
// does not, and such a signal may then leave the temporary file behind.
void install_cleanup_handlers();

// From then on a name that stands for one of the process's descriptors is
// not written (EPERM): a library in a host process (the Python module)
// leaves the host's descriptors alone.
void refuse_descriptor_names();
bool descriptor_names_refused();

// True when `name` is, or leads through symbolic links to, one of the
// process's open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N).
bool names_a_descriptor(const std::string& name);

// Opens the stream that will replace (or create) `name`.  nullptr when it
// cannot be created, with the system's reason in `error`.  The warning that
// the replacement is not atomic goes to `warn`, or without one straight to
// standard error.
std::FILE* open_result_stream(const std::string& name, int& error, const WarningReport& warn = nullptr);

// Flushes and closes the stream and, on the temporary way, renames the file
// over the name.  False, with the reason in `error` and the temporary file
// removed (the old file untouched), when a write, the close or the rename
// fails.  True when no stream is open.
bool close_result_stream(int& error);

// After a failure: removes the temporary file, so the old file stays as it
// was, and closes the stream (written directly or in place, it keeps what
// reached it).
void discard_result_stream();

// The end of a numerical stop: what was written so far replaces the old
// file, as a complete run's result would.  When that fails, the old file
// stays and " Error - Can't write NAME: REASON" goes to standard error.
void finish_result_stream_at_stop();

}  // namespace kelvaron
