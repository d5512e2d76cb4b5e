// What the process sets up before it does anything else, so that every
// later failure can end with its message and status 1.
#pragma once

namespace kelvaron {

// Called first in main, before any file is opened:
//   - descriptors 0, 1 and 2 that are closed are opened on /dev/null, so
//     that no file the run opens becomes standard output or error and
//     receives its messages (without /dev/null the run ends with status 1);
//   - SIGXFSZ is ignored: a write beyond a file-size limit then fails
//     (EFBIG) and is reported like any other write failure;
//   - every signal whose default action ends the process, but for the
//     faults, SIGPIPE and SIGXFSZ, removes a temporary result file and
//     erases the progress line before it ends the process
//     (output/replace_file.h);
//   - memory that cannot be had ends the run at once with
//     " nrerror: not enough memory for the run" (the old result file left as
//     it was) instead of throwing, which under a tight address-space limit
//     may find no memory for the exception itself;
//   - the numerical library's failures go to stop_at_numerical_failure, so
//     the rows written before a numerical stop replace the old result.
void prepare_process();

// The end of a run that could not get memory, as above.
[[noreturn]] void stop_for_memory();

}  // namespace kelvaron
