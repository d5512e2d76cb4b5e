#include "common/thread_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <string>
#include <thread>

namespace kelvaron {
namespace {

// KELVARON_THREADS: a whole number from 1 to 1024 is the budget; anything
// else is a warning naming it, and the machine's count stands.
TEST(ThreadBudget, TheVariableOrTheMachinesCount) {
  struct Case {
    const char* value;
    unsigned machine;
    unsigned threads;
    bool warned;
  };
  const Case cases[] = {
      {nullptr, 6, 6, false},   {nullptr, 0, 1, false},  {nullptr, 5000, 1024, false},
      {"4", 6, 4, false},       {" 12\t", 6, 12, false}, {"1", 6, 1, false},
      {"1024", 6, 1024, false}, {"0", 6, 6, true},       {"1025", 6, 6, true},
      {"-3", 6, 6, true},       {"2.5", 6, 6, true},     {"four", 3, 3, true},
      {"", 6, 6, true},         {"4 4", 6, 6, true},     {"99999999999999999999", 2, 2, true},
  };
  for (const Case& c : cases) {
    const ThreadBudget b = thread_budget(c.value, c.machine);
    EXPECT_EQ(b.threads, c.threads) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(b.warning.has_value(), c.warned) << (c.value ? c.value : "(unset)");
  }
  EXPECT_EQ(thread_budget("four", 3).warning,
            std::optional<std::string>("KELVARON_THREADS = 'four' is not a whole number from 1 to 1024: the machine's "
                                       "count of 3 threads is used"));
  EXPECT_EQ(thread_budget("\x1b[2J", 1).warning,
            std::optional<std::string>("KELVARON_THREADS = '?[2J' is not a whole number from 1 to 1024: the machine's "
                                       "count of 1 thread is used"));
}

// Every part once, the first on the caller's thread, the others on workers;
// a worker's failed allocation reaches the caller after all have ended,
// with `stop` set for the others.
TEST(RunParts, EachPartOnceAndAWorkersMemoryStopAtTheCaller) {
  std::atomic<int> runs[5] = {};
  std::atomic<int> on_workers{0};
  const std::thread::id caller = std::this_thread::get_id();
  run_parts(5, [&](std::size_t i) {
    ++runs[i];
    if (std::this_thread::get_id() != caller) on_workers += in_worker_thread();
    if (i == 0) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
    }
  });
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r, 1);
  EXPECT_EQ(on_workers, 4);
  EXPECT_FALSE(in_worker_thread());

  std::atomic<bool> stop{false};
  std::atomic<int> ended{0};
  EXPECT_THROW(run_parts(
                   3,
                   [&](std::size_t i) {
                     if (i == 2) throw std::bad_alloc();
                     ++ended;
                   },
                   &stop),
               std::bad_alloc);
  EXPECT_TRUE(stop);
  EXPECT_EQ(ended, 2);
}

}  // namespace
}  // namespace kelvaron
