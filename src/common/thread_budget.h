// The number of threads the process may use: the machine's count (the
// processors the process may run on, sched_getaffinity; else
// std::thread::hardware_concurrency) unless KELVARON_THREADS says
// otherwise, and -j N of the command line over both (driver/batch.h shares
// it among the series run side by side and the formatting of their rows).
// A result is the same, byte for byte, whatever the number.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kelvaron {

// The most threads a budget holds; more is refused, as -j refuses it.
constexpr unsigned kMaxThreads = 1024;

struct ThreadBudget {
  unsigned threads = 1;
  // Where KELVARON_THREADS is set but not a whole number from 1 to
  // kMaxThreads: the warning naming it (the machine's count is used).
  std::optional<std::string> warning;
};

// From KELVARON_THREADS (blanks around the number allowed), else the
// machine's count (1 where it does not say); at most kMaxThreads.
ThreadBudget thread_budget_from_environment();

// Marks the thread it lives on as a worker of the run's own (a stretch of
// windows, a slice of rows) while it lives: a failed allocation there
// throws std::bad_alloc for the thread that started it to handle, rather
// than ending the process from a worker while the others run
// (driver/process_start.h).
class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

 private:
  bool outer_;  // the mark before, back after: marks may nest
};
bool in_worker_thread();

// part(i) for every i < parts, side by side: the first (i = 0) on the
// calling thread, the others on workers (marked as above), or on the
// calling thread before the first where no thread is to be had.  Returns once all have
// ended; a failed allocation in a worker is then thrown here, and sets
// `stop` at once (when given) so that the other parts may end early.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part, std::atomic<bool>* stop = nullptr);

// The threads one run may use for the work it splits (the read of a large
// series file, the formatting of its rows): `threads` from
// set_run_threads (the driver's share of -j for each series), else the
// environment's budget.  0 returns it to the environment.
void set_run_threads(unsigned threads);
unsigned run_threads();

// The budget read from `value`, as the environment variable's (nullptr:
// not set); `machine`: the machine's count.
ThreadBudget thread_budget(const char* value, unsigned machine);

}  // namespace kelvaron
