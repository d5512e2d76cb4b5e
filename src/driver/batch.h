// The runs a command line of options asks for (driver/command_line.h): one
// per SERIES, or the configuration's own series when none is given.
//
// The values: CONFIG's group with the options over it, or without CONFIG
// the options over the keys' defaults, where --tseg must be given.  The
// result of each series is named by -o (a file; "-" standard output; an
// existing folder, which takes the results under the series' base names)
// or is the series' base name in the current folder with its extension
// replaced by ".res"; "-" (standard input) without -o writes to standard
// output.  Refused before any run: a result that two series would write,
// one that names another series of the call, "-" given twice, -o naming
// no folder with several series.  A lone SERIES that holds the group cfg
// is taken as CONFIG: `kelvaron core.cfg --tseg 100`.
//
// The runs are independent: one that fails writes its messages as a run of
// its own would, and the others go on.  With -j N, N run side by side (and
// the rest of the N threads format their rows, output/result_file.h), each
// one's messages written together once it ends; their results are written
// one after the other, as the result's stream is the process's
// (output/replace_file.h), so each is the bytes a single run writes.  While
// a result goes to standard output, the messages the program writes there
// go to standard error instead.
#pragma once

#include "driver/command_line.h"
#include "driver/progress.h"

namespace kelvaron {

// Runs them all; the exit status: 0 when every run wrote its result, 1 when
// one failed (the failures named once more at the end when there were
// several series), 2 for a command line refused before any run (its reason
// on standard error).
int run_batch(const CommandLine& line, ProgressClock::time_point start);

// The threads the process may use (common/thread_budget.h) without -j: a
// KELVARON_THREADS that is no such number gets its warning on standard
// error here.
unsigned process_threads();

// The usage error's lines on standard error, "kelvaron: MESSAGE" and where
// to read on; returns 2.
int usage_error(const UsageError& error);

}  // namespace kelvaron
