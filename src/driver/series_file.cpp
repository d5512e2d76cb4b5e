#include "driver/series_file.h"

#include <string>

#include "analysis/series_reader.h"
#include "driver/stop.h"
#include "driver/text_file.h"

namespace kelvaron {

void read_series(const std::string& name, SeriesStore& store) {
  std::string text;
  switch (read_text_file(name, text)) {
    case FileRead::ok: break;
    case FileRead::cannot_open: message_stop(" Error - Can't open " + name);
    case FileRead::too_large:
      message_stop(" Error - " + name + " is larger than " + text_file_limit() + ", too large for a series file");
  }
  switch (scan_series(text, store)) {
    case SeriesScan::ok:
      return;
    case SeriesScan::eof_in_header:
      message_stop(" Error - No data in " + name + ": the file ends inside its comment header");
    case SeriesScan::too_many_pairs:
      message_stop(" Error - " + name + " holds more than " + std::to_string(nmax) +
                   " pairs, the most a series may have");
  }
}

}  // namespace kelvaron
