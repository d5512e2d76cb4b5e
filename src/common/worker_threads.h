// The number of threads the read of a large series file may use: the run's
// budget (common/thread_budget.h), at most kMaxWorkerThreads.
#pragma once

namespace kelvaron {

// At least 1 and at most kMaxWorkerThreads.
int worker_threads();

inline constexpr int kMaxWorkerThreads = 256;

}  // namespace kelvaron
