/*
 * Feeds a series file or standard input to a scanner piece by piece and turns a refusal into a
 * RunStop; an empty optional means the read went through. Pair files and tables share one feeding
 * step, which asks of a scanner only that it take a thread count, an expected size and pieces of
 * text. The scanner is built on the caller's store and fills it as the pieces arrive, so its
 * closing call and its notes come after the last piece.
 */
#include "input/series_file.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "common/printable.h"
#include "common/worker_threads.h"
#include "input/text_file.h"

namespace kelvaron {

namespace {

// The pieces the file is read in on one thread (on several,
// kThreadedPieceBytes).
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

RunStop refused(const std::string& name, RunStop::Kind kind, std::string line, std::string detail = {},
                int error = 0) {
  return RunStop{kind, false, std::move(line), std::move(detail), name, error};
}

// Hands the file `name`, or standard input (named "-") when
// `standard_input`, to `scanner` in pieces; the refusals of the file itself.
// `progress`, when given, hears the bytes read of the file's size after
// each piece (not for standard input, whose size is not known).
template <class Scanner>
std::optional<RunStop> feed_file(const std::string& name, bool standard_input, Scanner& scanner,
                                 const ProgressReport& progress = nullptr) {
  // Only the message text uses the printable form; the stop itself carries `name` as given.
  const std::string shown = printable(name);
  // Standard input's size is not known: it is read on one thread.
  const int threads = standard_input ? 1 : worker_threads();
  scanner.use_threads(threads);
  const std::size_t piece_bytes = threads > 1 ? kThreadedPieceBytes : kPieceBytes;
  std::uint64_t size = 0;
  std::uint64_t read_so_far = 0;
  bool sized = false;
  int error = 0;
  // `size` is caught by reference because the reader is handed it too. It must reach the scanner
  // ahead of the first piece: SeriesScanner goes to its threads only when the expected size is
  // large enough. For standard input it stays 0.
  const auto take = [&](std::string_view piece) {
    if (!sized) {
      sized = true;
      scanner.expect_bytes(size);
    }
    scanner.feed(piece);
    read_so_far += piece.size();
    // A file that grows during the read can pass the size first given; reports then cease instead
    // of showing more than the whole.
    if (progress && size > 0 && read_so_far <= size)
      progress(static_cast<std::int64_t>(read_so_far), static_cast<std::int64_t>(size));
  };
  const FileRead read = standard_input
                            ? read_descriptor_in_pieces(STDIN_FILENO, kMaxSeriesFileBytes, piece_bytes, take, &error)
                            : read_file_in_pieces(name, kMaxSeriesFileBytes, piece_bytes, size, take, &error);
  switch (read) {
    case FileRead::ok: break;
    case FileRead::cannot_open:
      if (standard_input) {
        return refused(name, RunStop::Kind::file, " Error - Can't read standard input",
                       file_reason_line(name, cannot_open_reason(error)), error);
      }
      return refused(name, RunStop::Kind::file, " Error - Can't open " + shown,
                     open_reason_line(name, cannot_open_reason(error), error), error);
    case FileRead::too_large:
      static_assert(kMaxSeriesFileBytes == std::uint64_t{16} << 30, "the message below gives the limit");
      return refused(name, RunStop::Kind::series,
                     " Error - " + shown + " is larger than 16 GiB, too large for a series file");
  }
  return std::nullopt;
}

std::optional<RunStop> read_series(const std::string& name, bool standard_input, SeriesStore& store, SeriesNotes& notes,
                                   char decimal, const ProgressReport& progress = nullptr) {
  const std::string shown = printable(name);
  SeriesScanner scanner(store);
  if (decimal == ',') scanner.use_decimal_comma();
  // On this return `notes` is untouched but the store is not: the scanner's constructor emptied
  // it, and pairs from pieces already fed stay in it.
  if (std::optional<RunStop> stop = feed_file(name, standard_input, scanner, progress)) return stop;
  // finish() has to come before notes(): it takes a last line that has no line end, and only then
  // is a dropped last number noted.
  const SeriesScan result = scanner.finish();
  notes = scanner.notes();
  if (result == SeriesScan::too_many_pairs) {
    return refused(name, RunStop::Kind::series,
                   " Error - " + shown + " holds more than " + std::to_string(kMaxPairs) +
                       " pairs, more than the program can count");
  }
  if (result == SeriesScan::eof_in_header) {
    // With CR line ends alone the scanner never meets an LF, so "# age" CR "1 2" CR is one long
    // comment line and its pair is never seen.
    if (notes.bare_cr) {
      return refused(name, RunStop::Kind::series,
                     " Error - No data in " + shown +
                         ": the file ends inside its comment header, as its line ends are CR only (save it with LF "
                         "or CR LF line ends)");
    }
    return refused(name, RunStop::Kind::series,
                   " Error - No data in " + shown + ": the file ends inside its comment header");
  }
  return std::nullopt;
}

}  // namespace

std::optional<RunStop> read_series_file(const std::string& name, SeriesStore& store, SeriesNotes& notes) {
  return read_series(name, false, store, notes, '.');
}

std::optional<RunStop> read_series_file(const std::string& name, SeriesStore& store, SeriesNotes& notes, char decimal,
                                        const ProgressReport& progress) {
  return read_series(name, false, store, notes, decimal, progress);
}

// The flag, not the name, picks the source: a file really named "-" is still reached through
// read_series_file.
std::optional<RunStop> read_series_standard_input(SeriesStore& store, SeriesNotes& notes, char decimal) {
  return read_series("-", true, store, notes, decimal);
}

// An empty return means only that the text was read; `problem` must be looked at as well. When the
// file itself is refused, `notes` and `problem` keep what they held.
std::optional<RunStop> read_table_file(const std::string& name, const TableOptions& options, SeriesStore& store,
                                       TableNotes& notes, std::optional<TableProblem>& problem, bool standard_input,
                                       const ProgressReport& progress) {
  TableScanner scanner(store, options);
  if (std::optional<RunStop> stop = feed_file(name, standard_input, scanner, progress)) return stop;
  scanner.finish();
  notes = scanner.notes();
  problem = scanner.problem();
  return std::nullopt;
}

// The notes are dropped here, so data ending early at a token that is no number look like a
// complete file.
std::optional<RunStop> read_series_file(const std::string& name, SeriesStore& store) {
  SeriesNotes notes;
  return read_series_file(name, store, notes);
}

}  // namespace kelvaron
