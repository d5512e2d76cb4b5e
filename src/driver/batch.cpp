#include "driver/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/assertions.h"
#include "common/printable.h"
#include "common/thread_budget.h"
#include "input/config_reader.h"
#include "input/text_file.h"
#include "output/result_file.h"
#include "run/run_config.h"

namespace kelvaron {

namespace {

// Standard output as a result's name: written through the inherited
// descriptor (output/replace_file.h).
constexpr const char* kStandardOutput = "/dev/stdout";

// A numerical stop inside one run of several: the library's error handler
// throws it, so that the stop ends that run alone.  The rows before the
// failing window replace the old result on the way out (output/result_file.h).
struct NumericalStop {
  FatalError error;
};

[[noreturn]] void throw_numerical_stop(const FatalError& error) { throw NumericalStop{error}; }

// What one run writes on the two streams, in order.
class Messages {
 public:
  // Live: straight to the streams.  Otherwise kept until flush().
  Messages(bool live, bool out_to_err) : live_(live), out_to_err_(out_to_err) {}

  void out(const std::string& text) { put(out_to_err_ ? stderr : stdout, text); }
  void err(const std::string& text) { put(stderr, text); }

  // Writes what was kept, the pieces in their order.
  void flush() {
    for (const auto& [stream, text] : kept_) {
      if (stream == stderr) std::fflush(stdout);
      std::fwrite(text.data(), 1, text.size(), stream);
      std::fflush(stream);
    }
    kept_.clear();
  }

 private:
  void put(std::FILE* stream, const std::string& text) {
    if (!live_) {
      kept_.emplace_back(stream, text);
      return;
    }
    // The order of standard output and error as a terminal shows it.
    if (stream == stderr) std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  }

  bool live_;
  bool out_to_err_;
  std::vector<std::pair<std::FILE*, std::string>> kept_;
};

// The listener of one run: its warnings as messages, and the progress line
// when the runs go one at a time (side by side, the lines would overwrite
// each other).  Each run's result stream is its own, so runs side by side
// write at once.
class BatchListener : public RunListener {
 public:
  BatchListener(Messages& messages, bool side_by_side, ProgressClock::time_point start)
      : messages_(messages), side_by_side_(side_by_side), start_(start) {}

  void warn(const Warnings& warnings) override {
    if (line_) line_->clear();  // drawn again by the next report
    for (const Warning& w : warnings) messages_.err(warning_line(w) + "\n");
  }
  ProgressReport reading(const std::string& fnin) override {
    if (side_by_side_) return nullptr;
    line_ = std::make_unique<ProgressLine>(STDERR_FILENO, fnin, 0, start_);
    return [this](std::int64_t done, std::int64_t total) { line_->update(done, total); };
  }
  ProgressReport writing(const std::string& fnin, std::int32_t points) override {
    if (side_by_side_) return nullptr;
    if (line_) {
      // Not drawn again before the first report of the writing, which
      // looks where the result goes first.
      line_->clear();
      line_->count_points(points);
    } else {
      line_ = std::make_unique<ProgressLine>(STDERR_FILENO, fnin, points, start_);
    }
    return [this](std::int64_t done, std::int64_t total) { line_->update(done, total); };
  }
  void written() override { end(); }
  // The writing has ended, also by a numerical stop thrown through it.
  void end() {
    if (line_) line_->clear();
    line_.reset();
  }

 private:
  Messages& messages_;
  bool side_by_side_;
  ProgressClock::time_point start_;
  std::unique_ptr<ProgressLine> line_;
};

// Appended piece by piece: g++ 12 takes "'" + std::string for an
// overlapping copy (-Wrestrict).
std::string quoted(const std::string& s) {
  std::string q = "'";
  q.append(printable(s));
  q.append("'");
  return q;
}

// The base name of `path` with its extension (from its last ".", unless that
// starts the name) replaced by ".res"; empty for a name of no file.
std::string result_base(const std::string& path) {
  std::string base = path;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  base = base.substr(base.rfind('/') + 1);
  if (base.empty() || base == "." || base == ".." || base == "/") return {};
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base + ".res";
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a name stands for, to find two names of one file: an existing
// regular file by its device and inode, a name of nothing yet by its text;
// nothing for another kind of file (two results may well go to /dev/null).
std::optional<std::string> identity(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return "name " + name;
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// A run's messages for its stop, as the single run's driver writes them
// (driver/stop.h).
void report_stop(const RunStop& stop, Messages& messages) {
  const std::string out = stop.standard_output();
  if (!out.empty()) messages.out(out);
  messages.err(stop.standard_error());
}

struct Planned {
  std::vector<RunPlan> runs;
  bool standard_output = false;  // one result goes there
};

// The runs of the command line, or the exit status of a refusal (its
// messages written).
std::optional<int> plan_runs(const CommandLine& line, Planned& planned) {
  const std::span<const ConfigKey> keys = config_keys();
  std::vector<std::string> series = line.series;
  std::string config = line.config;
  // A lone series that is a configuration: the configuration's form.
  if (config.empty() && series.size() == 1 && !line.series_by_fnin && series.front() != "-") {
    std::string text;
    if (read_text_file(series.front(), text) == FileRead::ok && holds_config_group(text)) {
      config = series.front();
      series.clear();
    }
  }

  Cfg base;
  int end_line = 0;
  Messages messages(true, false);
  BatchListener listener(messages, false, ProgressClock::now());
  if (!config.empty()) {
    if (std::optional<RunStop> stop = read_config(config, line.keys, base, listener, &end_line)) {
      report_stop(*stop, messages);
      return 1;
    }
  } else {
    if (series.empty()) return usage_error({"no SERIES given (and no --config)"});
    const ConfigKey* tseg = find_config_key("tseg");
    if (tseg != nullptr && !line.keys[static_cast<std::size_t>(tseg - keys.data())]) {
      return usage_error({"no --tseg: the window length has no default (--tseg 50: windows of 50 time units)"});
    }
    Warnings warnings;
    const std::optional<ConfigError> e = settle_config(line.keys, 0, base, warnings);
    listener.warn(warnings);
    if (e) {
      report_stop(RunStop{RunStop::Kind::config, true, options_diagnostic(*e), {}, {}, 0}, messages);
      return 1;
    }
  }

  const bool to_folder = line.output && *line.output != "-" && is_folder(*line.output);
  const auto named_in = [&](const std::string& input) -> std::optional<std::string> {
    const std::string base_name = result_base(input);
    if (base_name.empty()) return std::nullopt;
    if (!to_folder) return base_name;
    return *line.output + (line.output->back() == '/' ? "" : "/") + base_name;
  };

  if (series.empty()) {
    // The configuration's own series and result, -o over its fnout.
    RunPlan plan;
    plan.cfg = base;
    plan.config = config;
    plan.end_line = end_line;
    if (line.output) {
      if (*line.output == "-") {
        plan.cfg.fnout = kStandardOutput;
        planned.standard_output = true;
      } else if (to_folder) {
        const std::optional<std::string> name = named_in(plan.cfg.fnin);
        if (!name) return usage_error({"the series " + quoted(plan.cfg.fnin) + " gives no result name in a folder"});
        plan.cfg.fnout = *name;
      } else {
        plan.cfg.fnout = *line.output;
      }
    }
    if (const std::optional<ConfigError> e = check_file_names(plan.cfg, end_line)) {
      report_stop(RunStop{RunStop::Kind::config, true, config_diagnostic(config, *e), {}, config, 0}, messages);
      return 1;
    }
    planned.runs.push_back(std::move(plan));
    return std::nullopt;
  }

  if (line.output && !to_folder && series.size() > 1) {
    return usage_error({"-o " + quoted(*line.output) + " names no folder, and " + std::to_string(series.size()) +
                        " series need one (-o FOLDER: the results in it under the series' names)"});
  }
  for (std::size_t i = 0; i < series.size(); ++i) {
    RunPlan plan;
    plan.cfg = base;
    plan.config = config;
    plan.end_line = end_line;
    plan.cfg.fnin = series[i];
    plan.series_on_standard_input = series[i] == "-";
    if (plan.series_on_standard_input) {
      for (std::size_t j = 0; j < i; ++j)
        if (series[j] == "-") return usage_error({"- (standard input) is given twice"});
    }
    if (line.output && !to_folder) {
      plan.cfg.fnout = *line.output == "-" ? kStandardOutput : *line.output;
    } else if (plan.series_on_standard_input) {
      if (to_folder) return usage_error({"- (standard input) gives no result name in a folder: use -o FILE or -o -"});
      plan.cfg.fnout = kStandardOutput;
    } else if (const std::optional<std::string> name = named_in(series[i])) {
      plan.cfg.fnout = *name;
    } else {
      return usage_error({"the series " + quoted(series[i]) + " gives no result name (-o names one)"});
    }
    planned.standard_output = planned.standard_output || plan.cfg.fnout == kStandardOutput;
    planned.runs.push_back(std::move(plan));
  }
  // Before any run: no result that another run writes too or reads.  Each
  // name is looked at once, so that a thousand series take a thousand looks.
  const std::vector<RunPlan>& runs = planned.runs;
  std::map<std::string, std::size_t> writers;
  std::map<std::string, std::size_t> readers;
  for (std::size_t j = 0; j < runs.size(); ++j) {
    if (runs[j].series_on_standard_input) continue;
    if (const std::optional<std::string> id = identity(runs[j].cfg.fnin)) readers.emplace(*id, j);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string& result = runs[i].cfg.fnout;
    if (result == kStandardOutput) continue;
    const std::optional<std::string> id = identity(result);
    if (!id) continue;
    if (const auto [at, first] = writers.emplace(*id, i); !first) {
      return usage_error({"the series " + quoted(runs[at->second].cfg.fnin) + " and " + quoted(runs[i].cfg.fnin) +
                          " would both write " + quoted(result) + " (-o FOLDER, or run them apart)"});
    }
    // Its own series is the run's own refusal, as in a single run.
    if (const auto read = readers.find(*id); read != readers.end() && read->second != i) {
      return usage_error({"the result " + quoted(result) + " of " + quoted(runs[i].cfg.fnin) + " is the series " +
                          quoted(runs[read->second].cfg.fnin) + "; it is not overwritten"});
    }
  }
  return std::nullopt;
}

}  // namespace

unsigned process_threads() {
  const ThreadBudget budget = thread_budget_from_environment();
  if (budget.warning) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", warning_line({"", 0, *budget.warning}).c_str());
    std::fflush(stderr);
  }
  return budget.threads;
}

int usage_error(const UsageError& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "kelvaron: %s\nUsage: kelvaron [OPTIONS] SERIES...  (kelvaron --help lists the options)\n",
               error.message.c_str());
  std::fflush(stderr);
  return 2;
}

int run_batch(const CommandLine& line, ProgressClock::time_point start) {
  Planned planned;
  if (const std::optional<int> refused = plan_runs(line, planned)) return *refused;
  const std::vector<RunPlan>& runs = planned.runs;

  // Every run's numerical stop ends that run alone.
  const ErrorHandler previous = set_error_handler(throw_numerical_stop);
  // One budget of threads: -j N, else the environment's (one series at a
  // time, the rows of each formatted on them all); with -j the series run
  // min(N, their number) at a time and share the rest for their rows.
  const unsigned budget = line.jobs > 0 ? static_cast<unsigned>(line.jobs) : process_threads();
  const std::size_t threads =
      line.jobs > 0 ? std::min<std::size_t>(static_cast<std::size_t>(line.jobs), runs.size()) : 1;
  const bool side_by_side = threads > 1;
  set_run_threads(std::max(1u, budget / static_cast<unsigned>(threads)));
  std::mutex output;   // the messages of a run, together
  std::vector<char> failed(runs.size(), 0);
  std::atomic<std::size_t> next{0};

  const auto work = [&] {
    for (std::size_t i = next++; i < runs.size(); i = next++) {
      Messages messages(!side_by_side, planned.standard_output);
      BatchListener listener(messages, side_by_side,
                             runs.size() == 1 ? start : ProgressClock::now());
      try {
        if (const std::optional<RunStop> stop = run_plan(runs[i], listener)) {
          report_stop(*stop, messages);
          failed[i] = 1;
        }
      } catch (const NumericalStop& stop) {
        listener.end();
        messages.out(stop.error.line + "\n");
        messages.err(stop.error.stop_text + "\n");
        failed[i] = 1;
      }
      listener.end();
      if (side_by_side) {
        const std::lock_guard<std::mutex> held(output);
        messages.flush();
      }
    }
  };
  if (side_by_side) {
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
  } else {
    work();
  }
  set_error_handler(previous);

  std::string names;
  std::size_t count = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (failed[i] == 0) continue;
    ++count;
    names += (names.empty() ? "" : ", ") + printable(runs[i].cfg.fnin);
  }
  if (count == 0) return 0;
  if (runs.size() > 1) {
    std::fflush(stdout);
    std::fprintf(stderr, "kelvaron: %zu of %zu series failed: %s\n", count, runs.size(), names.c_str());
    std::fflush(stderr);
  }
  return 1;
}

}  // namespace kelvaron
