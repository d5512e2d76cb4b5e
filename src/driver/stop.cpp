#include "driver/stop.h"

#include <cstdio>
#include <cstdlib>

#include "driver/progress.h"

namespace kelvaron {

void stop_run(std::string_view text) {
  clear_progress_line();
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(1);
}

void message_stop(std::string_view line) {
  clear_progress_line();
  std::fputs("\n\n", stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  stop_run(" ");
}

}  // namespace kelvaron
