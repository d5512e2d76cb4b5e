#include "driver/run.h"

#include <unistd.h>

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/batch.h"
#include "driver/command_line.h"
#include "driver/progress.h"
#include "driver/stop.h"
#include "driver/usage.h"
#include "output/replace_file.h"
#include "output/result_file.h"
#include "run/run_config.h"
#include "common/thread_budget.h"

namespace kelvaron {

namespace {

// Warnings on standard error as they are known, one line each, and the
// progress line while the result is written.
class DriverListener : public RunListener {
 public:
  explicit DriverListener(ProgressClock::time_point start) : start_(start) {}

  void warn(const Warnings& warnings) override {
    if (line_) line_->clear();  // drawn again by the next report
    std::fflush(stdout);
    for (const Warning& w : warnings) std::fprintf(stderr, "%s\n", warning_line(w).c_str());
    std::fflush(stderr);
  }
  ProgressReport reading(const std::string& fnin) override {
    line_ = std::make_unique<ProgressLine>(STDERR_FILENO, fnin, 0, start_);
    return [this](std::int64_t done, std::int64_t total) { line_->update(done, total); };
  }
  ProgressReport writing(const std::string& fnin, std::int32_t points) override {
    if (line_) {
      // Not drawn again before the first report of the writing, which
      // looks where the result goes first.
      line_->clear();
      line_->count_points(points);
    } else {
      line_ = std::make_unique<ProgressLine>(STDERR_FILENO, fnin, points, start_);
    }
    return [this, placed = false](std::int64_t done, std::int64_t total) mutable {
      // The first report comes from the writing, with the result open.
      if (!placed) line_->keep_off(open_result_descriptor());
      placed = true;
      line_->update(done, total);
    };
  }
  void written() override {
    if (line_) line_->clear();
  }

 private:
  ProgressClock::time_point start_;
  std::unique_ptr<ProgressLine> line_;
};

}  // namespace

int run(int argc, const char* const* argv) {
  const ProgressClock::time_point start = ProgressClock::now();
  // A lone --help or --version is answered before anything is read, while
  // SIGPIPE still ends the process quietly (`kelvaron --help | head -n 1`).
  if (argc == 2) {
    if (const auto info = info_text(argv[1])) return print_info(*info);
  }
  // More than one argument: the forms of options and series, which were
  // refused before.  One argument stays the configuration's path, whatever
  // it looks like.
  CommandLine line;
  std::optional<UsageError> usage;
  if (argc > 2) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    usage = parse_command_line(args, line);
    if (!usage && line.info) return print_info(*line.info);
  }

  // All floating-point exceptions masked (division by zero and invalid
  // operations give Inf and NaN); the default environment, stated.
  std::fesetenv(FE_DFL_ENV);
  // A result written into a pipe whose reader has gone must fail like any
  // other write (reported, exit status 1), not end the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);

  if (argc > 2) return usage ? usage_error(*usage) : run_batch(line, start);

  // The one argument is the path, whole, blanks and all; an empty argument
  // names no file.
  if (argc != 2 || argv[1][0] == '\0') message_stop(" Error - pass config file via the command line!");

  set_run_threads(process_threads());
  DriverListener listener(start);
  if (const std::optional<RunStop> stop = run_config(argv[1], listener)) end_run(*stop);
  return 0;
}

}  // namespace kelvaron
