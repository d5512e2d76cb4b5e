// The number of threads the process may use for work it splits (the read
// of a large series file): KELVARON_THREADS when it holds a positive whole
// number, else the machine's count.
#pragma once

namespace kelvaron {

// At least 1 and at most kMaxWorkerThreads.
int worker_threads();

inline constexpr int kMaxWorkerThreads = 256;

}  // namespace kelvaron
