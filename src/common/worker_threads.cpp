#include "common/worker_threads.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace kelvaron {

int worker_threads() {
  if (const char* text = std::getenv("KELVARON_THREADS"); text != nullptr && *text != '\0') {
    long n = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) n = std::min<long>(n * 10 + (*p - '0'), kMaxWorkerThreads + 1);
    // A value that is not a whole number leaves the machine's count.
    if (*p == '\0' && n > 0) return static_cast<int>(std::min<long>(n, kMaxWorkerThreads));
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp<unsigned>(machine, 1, kMaxWorkerThreads));
}

}  // namespace kelvaron
