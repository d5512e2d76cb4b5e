// The series reader on arbitrary bytes.  Besides the sanitizers:
//  - the store holds npts pairs; eof_in_header only for a text of comment
//    lines;
//  - the text handed over in pieces of any size reads as the whole;
//  - read on several threads it reads as on one: the same pairs and notes;
//  - once the data have started, a "#" line appended after the text changes
//    nothing (the data end at a "#" line just as at the end of the file);
//  - for a text without CR, CR LF line ends read like LF ones.
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/series_reader.h"
#include "fuzz_check.h"
#include "input/text_rules.h"

namespace {

using kelvaron::SeriesScan;
using kelvaron::SeriesStore;

bool only_comment_lines(std::string_view text) {
  text = kelvaron::without_byte_order_mark(text);
  for (std::size_t start = 0; start < text.size();) {
    if (text[start] != '#') return false;
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

bool same_store(const SeriesStore& a, const SeriesStore& b) {
  if (a.npts != b.npts) return false;
  for (std::size_t i = 0; i < a.t.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a.t[i]) != std::bit_cast<std::uint32_t>(b.t[i])) return false;
    if (std::bit_cast<std::uint32_t>(a.x[i]) != std::bit_cast<std::uint32_t>(b.x[i])) return false;
  }
  return true;
}

bool same_notes(const kelvaron::SeriesNotes& a, const kelvaron::SeriesNotes& b) {
  return a.stop_line == b.stop_line && a.stop_token == b.stop_token && a.unread_lines == b.unread_lines &&
         a.hint == b.hint && a.bare_cr == b.bare_cr && a.one_number_line == b.one_number_line &&
         a.one_number_partner == b.one_number_partner && a.one_number_count == b.one_number_count &&
         a.extra_line == b.extra_line && a.extra_count == b.extra_count && a.extra_with_comma == b.extra_with_comma &&
         a.dropped_line == b.dropped_line && a.first_nan_time_point == b.first_nan_time_point &&
         a.first_nan_time_line == b.first_nan_time_line && a.first_fall_point == b.first_fall_point &&
         a.first_fall_line == b.first_fall_line && a.fall_count == b.fall_count && a.erased_line == b.erased_line &&
         a.erased_text == b.erased_text && a.erased_first_text == b.erased_first_text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SeriesStore store;
  kelvaron::SeriesNotes notes;
  const SeriesScan scan = kelvaron::scan_series(text, store, &notes);
  FUZZ_CHECK(store.npts >= 0, "npts %d", store.npts);
  FUZZ_CHECK(store.t.size() == static_cast<std::size_t>(store.npts) && store.x.size() == store.t.size(),
             "npts %d, %zu times, %zu values", store.npts, store.t.size(), store.x.size());
  {
    SeriesStore cut;
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 13;
    const SeriesScan scan_cut = kelvaron::scan_series(text, cut, nullptr, piece);
    FUZZ_CHECK(scan_cut == scan && same_store(cut, store), "pieces of %zu bytes changed the series: %d -> %d pairs",
               piece, store.npts, cut.npts);
  }
  {
    SeriesStore threaded;
    kelvaron::SeriesNotes threaded_notes;
    const std::size_t piece = size < 2 ? 0 : data[1] % 4 == 0 ? 0 : 1 + data[1] % 61;
    const int threads = 2 + (size < 3 ? 0 : data[2] % 3);
    const SeriesScan scan_threaded = kelvaron::scan_series(text, threaded, &threaded_notes, piece, threads);
    FUZZ_CHECK(scan_threaded == scan && same_store(threaded, store) && same_notes(threaded_notes, notes),
               "%d threads, pieces of %zu bytes changed the read: %d -> %d pairs", threads, piece, store.npts,
               threaded.npts);
  }
  if (scan == SeriesScan::eof_in_header) {
    FUZZ_CHECK(store.npts == 0 && only_comment_lines(text), "eof_in_header with %d pairs", store.npts);
  }

  if (scan != SeriesScan::eof_in_header) {
    SeriesStore with_end;
    const SeriesScan scan_end = kelvaron::scan_series(std::string(text) + "\n#\n", with_end);
    FUZZ_CHECK(scan_end == scan && same_store(with_end, store), "a final # line changed the series: %d -> %d pairs",
               store.npts, with_end.npts);
  }

  if (text.find('\r') == std::string_view::npos) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    SeriesStore dos;
    const SeriesScan scan_dos = kelvaron::scan_series(crlf, dos);
    FUZZ_CHECK(scan_dos == scan && same_store(dos, store), "CR LF changed the series: %d -> %d pairs", store.npts,
               dos.npts);
  }
  return 0;
}
