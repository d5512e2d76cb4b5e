// The result file: a commented header naming the program, the input and the
// columns; four gnuplot commands ending in "plot '-' u 1:2", so the file is
// also a plot script with the rows as inline data; the column header; one
// fixed-column row per window:
//   tmean, xmean, var (E-form fields), np (5 columns)            47 characters
//   ... and, with varconf, the lower and upper variance limits    75 characters
//   ... and, for shaped windows, the anchor time                 +14 characters
// separated by two blanks.  An np of 100000 or more is written whole, one
// column wider per further digit, and the fields after it move right.  The
// limits are those of stats/variance_limits.h (-99999.0 in both for
// windows of fewer than three points).  Extra columns (common/extra_stats.h)
// follow, each an E-form field after two blanks, in their order.
#pragma once

#include <functional>
#include <string>

#include "common/extra_stats.h"
#include "common/progress_report.h"
#include "common/records.h"
#include "common/warnings.h"
#include "stats/window_batches.h"

namespace kelvaron {

// The columns a table's header row named, as the result header shows them.
struct ResultLabels {
  std::string time;
  std::string value;
};

struct ResultStatus {
  enum How { written, not_created, write_failed, interrupted } how = written;
  int error = 0;  // errno of the failed create (not_created) or write (write_failed)
  bool ok() const { return how == written; }
};

// Creates (or replaces, as output/replace_file.h describes: by a temporary
// file renamed over the name) the file named by cfg.fnout and writes it
// whole.  not_created, with nothing written, when the file cannot be
// created; write_failed (a full disk, a file-size limit) when a write, the
// flush, the close or the rename fails, the old file left as it was.  A
// numerical stop inside the limits leaves the header and the rows before the
// failing window in the file that replaces the old one: the error handler
// must call finish_result_stream_at_stop before it ends the process; when it
// throws instead, the file is completed on the way out.  Calls in several
// threads at once each write their own result.
// `progress`, when given, hears the number of windows written so far each
// time a block of rows (64 KiB) goes to the file.
// `warn` hears the stream's warning that the replacement is not atomic
// (output/replace_file.h).
//
// With outformat = 'csv' or 'tsv' the file is a plain table instead: a row
// of the column names (Time, Mean, Var, Np, and VarLo, VarHi with varconf,
// then Anchor and the extra columns where they are written), then one row
// per window, the numbers as %.9g writes them (the float read back
// exactly), a NaN and a limit the window does not have as an empty field;
// no comment, no fill value.  The same stream, stops and progress.
// `extra`: the columns after the existing ones, one value per window each.
// `interrupted`, when given, is asked after each such block and once more
// before the file replaces the old one; true ends the writing there:
// interrupted, the temporary removed and the old file as it was (written
// directly or in place, the file keeps what reached it).
ResultStatus write_results(const Cfg& cfg, const WindowTable& table, const ProgressReport& progress = nullptr,
                           const WarningReport& warn = nullptr, const ExtraColumns& extra = {},
                           const ResultLabels& labels = {}, const std::function<bool()>& interrupted = nullptr);

// The same with the windows' statistics taken from `windows` a batch at a
// time into `table` (stats/window_batches.h), each batch's rows written
// before the next is computed: the same bytes, stops and progress.  The
// rows are formatted on run_threads() threads (common/thread_budget.h),
// side by side, and written in order; before a window whose limits need a quantile not yet
// known, every row before it is handed to the stream, so a numerical stop
// leaves the bytes a one-thread writing leaves.
ResultStatus write_results(const Cfg& cfg, WindowBatches& windows, const WindowTable& table,
                           const ProgressReport& progress = nullptr, const WarningReport& warn = nullptr,
                           const ExtraColumns& extra = {}, const ResultLabels& labels = {},
                           const std::function<bool()>& interrupted = nullptr);

// Header lines 1 to 22 (lines 7, 15 and 16 only with varconf) and the column
// header, each with its line end.  After the alpha line (or the TSeg line)
// come, where they apply, "# Time column = LABEL", "# Value column = LABEL"
// (`labels`, each where not empty) and "# Order = sorted by time" (order =
// 'sort'): without them the header is the one of every earlier version.
// anchor_column: shaped windows (stats/window_shapes.h), whose rows end in
// their anchor time; one more line names that column.  The extra columns,
// after it, each add a line to the column list and a word to the column
// header.
std::string result_header(const Cfg& cfg, bool anchor_column = false, const ExtraColumns& extra = {},
                          const ResultLabels& labels = {});

// One row with its line end; lower and upper are written when varconf is on,
// the anchor time (the Anchor column) when not null, then the row's values
// of the extra columns, `extra_count` of them from `extra`.
std::string result_row(float tmean, float xmean, float var, std::int32_t np, bool with_limits, float lower, float upper,
                       const float* anchor = nullptr, const float* extra = nullptr, std::size_t extra_count = 0);

}  // namespace kelvaron
