/*
 * Settles how many threads a run may use and runs its parts on them. A count set for the run wins;
 * while it is 0, each call reads the environment again and weighs it against the processors
 * available. Worker threads carry a thread-local mark, and a failed allocation in one travels back
 * to the caller through a shared flag.
 */
#include "common/thread_budget.h"

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <system_error>
#include <vector>
#include <thread>

#include "common/printable.h"

namespace kelvaron {

namespace {
thread_local bool worker = false;
std::atomic<unsigned> set_threads{0};
}  // namespace

void set_run_threads(unsigned threads) { set_threads = threads; }

unsigned run_threads() {
  const unsigned set = set_threads;
  return set != 0 ? set : thread_budget_from_environment().threads;
}

WorkerThread::WorkerThread() : outer_(worker) { worker = true; }
WorkerThread::~WorkerThread() { worker = outer_; }
bool in_worker_thread() { return worker; }

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part, std::atomic<bool>* stop) {
  std::atomic<bool> out_of_memory{false};
  const auto worker = [&](std::size_t i) {
    const WorkerThread marked;
    try {
      part(i);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      if (stop != nullptr) *stop = true;
    }
  };
  {
    // Leaving this block joins the workers, also when part(0) throws, so out_of_memory is final
    // when it is tested below.
    std::vector<std::jthread> workers;
    workers.reserve(parts);
    for (std::size_t i = 1; i < parts; ++i) {
      try {
        workers.emplace_back(worker, i);
      } catch (const std::system_error&) {
        part(i);  // no thread to be had: the part here
      }
    }
    part(0);
  }
  if (out_of_memory) throw std::bad_alloc();
}

ThreadBudget thread_budget(const char* value, unsigned machine) {
  ThreadBudget budget;
  // A machine count of 0 (unknown) becomes 1, and 5000 becomes 1024.
  budget.threads = machine == 0 ? 1 : machine > kMaxThreads ? kMaxThreads : machine;
  if (value == nullptr) return budget;
  std::string_view v = value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  unsigned long n = 0;
  // Five characters at most: a longer run of digits may wrap n in the loop, but whole is already
  // false and n goes unused. Leading zeros pass, so "00008" gives 8.
  bool whole = !v.empty() && v.size() <= 5;
  for (char c : v) {
    if (c < '0' || c > '9') {
      whole = false;
      break;
    }
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (whole && n >= 1 && n <= kMaxThreads) {
    budget.threads = static_cast<unsigned>(n);
    return budget;
  }
  budget.warning = "KELVARON_THREADS = '" + printable(value) + "' is not a whole number from 1 to " +
                   std::to_string(kMaxThreads) + ": the machine's count of " + std::to_string(budget.threads) +
                   (budget.threads == 1 ? " thread is" : " threads is") + " used";
  return budget;
}

// The processors this process may run on (taskset, a container's share),
// else the machine's.
unsigned machine_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // Reached when the affinity call fails; this may return 0, which thread_budget turns into 1.
  return std::thread::hardware_concurrency();
}

ThreadBudget thread_budget_from_environment() {
  return thread_budget(std::getenv("KELVARON_THREADS"), machine_threads());
}

}  // namespace kelvaron
