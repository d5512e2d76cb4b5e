// The table reader against today's free-format reader on the same numbers:
// 10^6 pairs (or the count given) of the synthetic core, as the free
// format writes them and as a csv and a tsv with a header row, each read
// in the pieces the program reads a file in, best of the runs: 1 MiB, or
// kThreadedPieceBytes shared by THREADS threads (default 1).
//
//   build/bench/bench/reader_timer [PAIRS] [RUNS] [THREADS]
//
// Prints the time per read of each and its ratio to the free format's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "input/series_reader.h"
#include "input/table_reader.h"
#include "synthetic_series.h"

namespace {

using Clock = std::chrono::steady_clock;

// The synthetic text with its blanks turned into `sep` and a header row.
std::string as_table(const std::string& free, char sep) {
  std::string out = std::string("age") + sep + "d18O\n";
  out.reserve(free.size());
  std::size_t at = 0;
  while (at < free.size()) {
    const std::size_t end = free.find('\n', at);
    const std::string_view line(free.data() + at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t a = line.find_first_not_of(' ');
    const std::size_t b = line.find(' ', a);
    const std::size_t c = line.find_first_not_of(' ', b);
    out.append(line.substr(a, b - a)).append(1, sep).append(line.substr(c)).append("\n");
  }
  return out;
}

template <class Read>
double best_seconds(int runs, Read read) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    read();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  const std::size_t kPiece = threads > 1 ? kelvaron::kThreadedPieceBytes : std::size_t{1} << 20;
  const std::string free = kelvaron::bench::synthetic_series(pairs, 21);
  std::int32_t checked = 0;

  const auto read_free = [&](const std::string& text) {
    kelvaron::SeriesStore store;
    kelvaron::SeriesScanner scanner(store);
    scanner.expect_bytes(text.size());
    scanner.use_threads(threads);
    for (std::size_t at = 0; at < text.size(); at += kPiece) scanner.feed(std::string_view(text).substr(at, kPiece));
    scanner.finish();
    checked = store.npts;
  };
  const auto read_table = [&](const std::string& text, kelvaron::SeriesFormat format) {
    kelvaron::SeriesStore store;
    kelvaron::TableOptions options;
    options.format = format;
    kelvaron::TableScanner scanner(store, options);
    scanner.expect_bytes(text.size());
    scanner.use_threads(threads);
    for (std::size_t at = 0; at < text.size(); at += kPiece) scanner.feed(std::string_view(text).substr(at, kPiece));
    scanner.finish();
    checked = scanner.problem() ? -1 : store.npts;
  };

  const std::string csv = as_table(free, ',');
  const std::string tsv = as_table(free, '\t');
  const double t_free = best_seconds(runs, [&] { read_free(free); });
  if (checked != pairs) return 1;
  const double t_csv = best_seconds(runs, [&] { read_table(csv, kelvaron::SeriesFormat::csv); });
  if (checked != pairs) return 1;
  const double t_tsv = best_seconds(runs, [&] { read_table(tsv, kelvaron::SeriesFormat::tsv); });
  if (checked != pairs) return 1;
  const double t_auto = best_seconds(runs, [&] { read_table(csv, kelvaron::SeriesFormat::automatic); });
  if (checked != pairs) return 1;
  std::printf("%d pairs, best of %d runs, %d thread%s\n", pairs, runs, threads, threads == 1 ? "" : "s");
  std::printf("  free format (today's reader)  %8.2f ms\n", 1e3 * t_free);
  std::printf("  csv, header row               %8.2f ms  %.3f x\n", 1e3 * t_csv, t_csv / t_free);
  std::printf("  tsv, header row               %8.2f ms  %.3f x\n", 1e3 * t_tsv, t_tsv / t_free);
  std::printf("  csv read as auto              %8.2f ms  %.3f x\n", 1e3 * t_auto, t_auto / t_free);
  return 0;
}
