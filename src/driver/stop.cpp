/*
 * Ends a failed run. end_run picks the form of the message, the message_stop overloads write it,
 * and all of these finish in stop_run, which discards the unfinished result. A numerical failure
 * takes a separate path that keeps the rows so far.
 */
#include "driver/stop.h"

#include <cstdio>
#include <cstdlib>

#include "output/replace_file.h"
#include "driver/progress.h"

namespace kelvaron {

void stop_run(std::string_view text) {
  clear_progress_line();
  remove_result_temporaries();
  // Flushed before the write to standard error, so that a message_stop line comes first where both
  // streams share one destination.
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

void message_stop(std::string_view line, std::string_view detail) {
  clear_progress_line();
  std::fputs("\n\n", stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::fwrite(detail.data(), 1, detail.size(), stderr);
  std::fputc('\n', stderr);
  stop_run(" ");
}

void end_run(const RunStop& stop) {
  if (stop.plain) stop_run(stop.line);
  // Does not return, so the next line is reached only with a detail.
  if (stop.detail.empty()) message_stop(stop.line);
  message_stop(stop.line, stop.detail);
}

void stop_at_numerical_failure(const FatalError& error) {
  clear_progress_line();
  finish_result_stream_at_stop();
  default_error_handler(error);
}

}  // namespace kelvaron
