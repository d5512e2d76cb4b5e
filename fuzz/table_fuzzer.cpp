// The table reader on arbitrary bytes, its options taken from the first
// two.  Besides the sanitizers:
//  - the store holds npts pairs, and no more than the lines of the text;
//  - the text handed over in pieces of any size reads as the whole: the
//    same pairs, notes and problem;
//  - read on several threads it reads as on one, alike;
//  - for a text without CR that reads without a problem, CR LF line ends
//    read alike (a quoted line end is an LF either way).
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "input/table_reader.h"

namespace {

using kelvaron::SeriesStore;
using kelvaron::TableNotes;
using kelvaron::TableOptions;
using kelvaron::TableProblem;

// Compares bit patterns instead of float values: a NaN then matches itself, and -0 and +0 count as
// different, which == would get the other way round in both cases.
bool same_store(const SeriesStore& a, const SeriesStore& b) {
  if (a.npts != b.npts) return false;
  for (std::size_t i = 0; i < a.t.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a.t[i]) != std::bit_cast<std::uint32_t>(b.t[i])) return false;
    if (std::bit_cast<std::uint32_t>(a.x[i]) != std::bit_cast<std::uint32_t>(b.x[i])) return false;
  }
  return true;
}

bool same_problem(const std::optional<TableProblem>& a, const std::optional<TableProblem>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both are empty or both are set by now, so the test of a alone guards the dereference of
  // either.
  return !a || (a->kind == b->kind && a->line == b->line && a->column == b->column && a->message == b->message &&
                a->key == b->key);
}

// The two bytes are unpacked so that every value is a valid choice. For a = 42 (32 + 8 + 2), 42 %
// 5 = 2 gives noaa, bit 8 the decimal comma and bit 32 the missing tokens, while bit 16 is clear
// and keep_na stays false.
TableOptions options_of(std::uint8_t a, std::uint8_t b) {
  TableOptions o;
  o.file = "s.txt";
  constexpr kelvaron::SeriesFormat kFormats[] = {kelvaron::SeriesFormat::csv, kelvaron::SeriesFormat::tsv,
                                                  kelvaron::SeriesFormat::noaa, kelvaron::SeriesFormat::pangaea,
                                                  kelvaron::SeriesFormat::automatic};
  o.format = kFormats[a % 5];
  o.decimal = (a & 8) != 0 ? ',' : '.';
  o.keep_na = (a & 16) != 0;
  if ((a & 32) != 0) o.missing = {"-999", "n.d."};
  // The given flags are drawn apart from the columns themselves, so a name or an unusual number
  // also occurs with its flag unset.
  o.tcol_given = (b & 1) != 0;
  o.xcol_given = (b & 2) != 0;
  // By number, the time column is 1 to 3 and the value column 2 to 5: b = 0xB0 gives 1 + 11 % 3 =
  // 3 and 2 + 2 = 4. Both can be the same column, as with b = 0x10, where each is 2.
  o.tcol = (b & 4) != 0 ? kelvaron::ColumnRef{0, "age"} : kelvaron::ColumnRef{1 + (b >> 4) % 3, {}};
  o.xcol = (b & 8) != 0 ? kelvaron::ColumnRef{0, "x [u]"} : kelvaron::ColumnRef{2 + (b >> 6), {}};
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const TableOptions options = options_of(data[0], data[1]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  SeriesStore store;
  TableNotes notes;
  std::optional<TableProblem> problem;
  // The reference read, with default piece and threads; the reads below are held against it, a
  // problem included.
  kelvaron::scan_table(text, options, store, notes, problem);
  // The sign is tested first, since a negative npts would turn into a huge size in the cast.
  FUZZ_CHECK(store.npts >= 0 && store.t.size() == static_cast<std::size_t>(store.npts) &&
                 store.x.size() == store.t.size(),
             "npts %d, %zu times, %zu values", store.npts, store.t.size(), store.x.size());
  // Starts at 1 because the last line may lack its LF: "a\nb" has one LF and two lines. A text
  // ending in LF counts one too many, which only loosens the bound.
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  FUZZ_CHECK(static_cast<std::size_t>(store.npts) + static_cast<std::size_t>(notes.left_out) <= lines,
             "%d pairs and %lld left out from %zu lines", store.npts, static_cast<long long>(notes.left_out), lines);
  {
    SeriesStore cut;
    TableNotes cut_notes;
    std::optional<TableProblem> cut_problem;
    // 1 to 13 bytes, small enough for cuts to fall inside a number or a line end.
    const std::size_t piece = 1 + data[1] % 13;
    kelvaron::scan_table(text, options, cut, cut_notes, cut_problem, piece);
    FUZZ_CHECK(same_store(cut, store) && same_problem(cut_problem, problem) &&
                   cut_notes.left_out == notes.left_out && cut_notes.left_out_line == notes.left_out_line,
               "pieces of %zu bytes changed the read: %d -> %d pairs", piece, store.npts, cut.npts);
  }
  {
    SeriesStore threaded;
    TableNotes threaded_notes;
    std::optional<TableProblem> threaded_problem;
    // Either 0 or 1 to 61 bytes: data[1] = 8 gives 0, and 70 gives 1 + 9 = 10.
    const std::size_t piece = data[1] % 4 == 0 ? 0 : 1 + data[1] % 61;
    // 2 to 4 threads; as 3 and 5 share no factor, each layout meets each thread count.
    const int threads = 2 + data[0] % 3;
    kelvaron::scan_table(text, options, threaded, threaded_notes, threaded_problem, piece, threads);
    const kelvaron::SeriesNotes& a = threaded_notes.series;
    const kelvaron::SeriesNotes& b = notes.series;
    FUZZ_CHECK(same_store(threaded, store) && same_problem(threaded_problem, problem) &&
                   threaded_notes.left_out == notes.left_out && threaded_notes.left_out_line == notes.left_out_line &&
                   threaded_notes.left_out_why == notes.left_out_why && a.first_fall_point == b.first_fall_point &&
                   a.first_fall_line == b.first_fall_line && a.fall_count == b.fall_count &&
                   a.erased_line == b.erased_line && a.erased_text == b.erased_text,
               "%d threads, pieces of %zu bytes changed the read: %d -> %d pairs", threads, piece, store.npts,
               threaded.npts);
  }
  // A text that already holds a CR is left out, because a CR put before its LF could make CR CR
  // LF, a different text.
  if (!problem && text.find('\r') == std::string_view::npos) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    SeriesStore dos;
    TableNotes dos_notes;
    std::optional<TableProblem> dos_problem;
    kelvaron::scan_table(crlf, options, dos, dos_notes, dos_problem);
    // Checked before the pairs, so that a refusal is reported with its own message and not as a
    // changed count.
    FUZZ_CHECK(!dos_problem.has_value(), "CR LF gave a problem: %s", dos_problem ? dos_problem->message.c_str() : "");
    FUZZ_CHECK(same_store(dos, store), "CR LF changed the pairs: %d -> %d", store.npts, dos.npts);
  }
  return 0;
}
