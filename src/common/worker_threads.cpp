/*
 * Caps the run's thread count: a budget of 1024 gives 256.
 */
#include "common/worker_threads.h"

#include <algorithm>

#include "common/thread_budget.h"

namespace kelvaron {

int worker_threads() { return static_cast<int>(std::clamp<unsigned>(run_threads(), 1, kMaxWorkerThreads)); }

}  // namespace kelvaron
