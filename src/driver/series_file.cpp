#include "driver/series_file.h"

#include <string>

#include "analysis/printable.h"
#include "driver/stop.h"
#include "driver/text_file.h"

namespace kelvaron {

namespace {

// The pieces the file is read in.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

}  // namespace

void read_series(const std::string& name, SeriesStore& store, SeriesNotes& notes) {
  const std::string shown = printable(name);
  SeriesScanner scanner(store);
  std::uint64_t size = 0;
  bool sized = false;
  int error = 0;
  const FileRead read = read_file_in_pieces(
      name, kMaxSeriesFileBytes, kPieceBytes, size,
      [&](std::string_view piece) {
        if (!sized) {
          sized = true;
          scanner.expect_bytes(size);
        }
        scanner.feed(piece);
      },
      &error);
  switch (read) {
    case FileRead::ok: break;
    case FileRead::cannot_open:
      message_stop(" Error - Can't open " + shown, file_reason_line(name, cannot_open_reason(error)));
    case FileRead::too_large:
      static_assert(kMaxSeriesFileBytes == std::uint64_t{16} << 30, "the message below gives the limit");
      message_stop(" Error - " + shown + " is larger than 16 GiB, too large for a series file");
  }
  const SeriesScan result = scanner.finish();
  notes = scanner.notes();
  if (result == SeriesScan::too_many_pairs) {
    message_stop(" Error - " + shown + " holds more than " + std::to_string(kMaxPairs) +
                 " pairs, more than the program can count");
  }
  if (result == SeriesScan::eof_in_header) {
    if (notes.bare_cr) {
      message_stop(" Error - No data in " + shown +
                   ": the file ends inside its comment header, as its line ends are CR only (save it with LF "
                   "or CR LF line ends)");
    }
    message_stop(" Error - No data in " + shown + ": the file ends inside its comment header");
  }
}

void read_series(const std::string& fnin, SeriesStore& store) {
  SeriesNotes notes;
  read_series(fnin, store, notes);
}

}  // namespace kelvaron
