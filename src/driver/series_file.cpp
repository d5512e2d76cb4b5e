/*
 * Turns a series name into a filled store or ends the run. The file is read whole into memory
 * first, then scanned from there; each refusal goes through message_stop, so a return to the
 * caller means the scan succeeded.
 */
#include "driver/series_file.h"

#include <string>

#include "analysis/series_reader.h"
#include "driver/stop.h"
#include "driver/text_file.h"
#include "analysis/printable.h"

namespace kelvaron {

void read_series(const std::string& name, SeriesStore& store) {
  const std::string shown = printable(name);
  std::string text;
  int error = 0;
  switch (read_text_file(name, text, &error)) {
    case FileRead::ok: break;
    case FileRead::cannot_open:
      message_stop(" Error - Can't open " + shown, file_reason_line(name, cannot_open_reason(error)));
    case FileRead::too_large:
      message_stop(" Error - " + shown + " is larger than " + text_file_limit() + ", too large for a series file");
  }
  // Reached only after a successful read: message_stop does not return, so the cases above cannot
  // fall through.
  switch (scan_series(text, store)) {
    case SeriesScan::ok:
      return;
    case SeriesScan::eof_in_header:
      message_stop(" Error - No data in " + shown + ": the file ends inside its comment header");
    case SeriesScan::too_many_pairs:
      message_stop(" Error - " + shown + " holds more than " + std::to_string(nmax) +
                   " pairs, the most a series may have");
  }
}

}  // namespace kelvaron
