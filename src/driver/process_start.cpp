#include "driver/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/assertions.h"
#include "common/thread_budget.h"
#include "driver/progress.h"
#include "driver/stop.h"
#include "output/replace_file.h"

namespace kelvaron {

namespace {

// Opens `fd` on /dev/null when it is closed; false when that fails.
bool ensure_open(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return true;
  // The lowest free descriptor is `fd` itself, the ones below being open.
  const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  if (got == fd) return true;
  if (got < 0) return false;
  const bool moved = ::dup2(got, fd) == fd;
  ::close(got);
  return moved;
}

void out_of_memory() {
  // A worker's allocation throws, for the thread that started it; that
  // one ends the run.
  if (in_worker_thread()) throw std::bad_alloc();
  // A failing allocation from here on throws instead of coming back.
  std::set_new_handler(nullptr);
  stop_for_memory();
}

}  // namespace

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd)
    if (!ensure_open(fd)) std::_Exit(1);
  std::signal(SIGXFSZ, SIG_IGN);
  install_cleanup_handlers(erase_progress_line_at_signal);
  std::set_new_handler(out_of_memory);
  set_error_handler(stop_at_numerical_failure);
}

void stop_for_memory() {
  // Fixed texts through the C streams, which fall back to unbuffered
  // output when they cannot have a buffer: nothing here needs memory.
  clear_progress_line();
  remove_result_temporaries();
  std::fputs(" nrerror: not enough memory for the run\n", stdout);
  std::fflush(stdout);
  std::fputs("program terminated by nrerror\n", stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace kelvaron
