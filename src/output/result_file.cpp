#include "output/result_file.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/gradual_underflow.h"
#include "common/number_format.h"
#include "common/printable.h"
#include "common/thread_budget.h"
#include "input/window_keys.h"
#include "output/plot_title.h"
#include "output/replace_file.h"
#include "stats/variance_limits.h"
#include "stats/window_batches.h"
#include "stats/window_index_order.h"

#ifndef KELVARON_VERSION
#error "KELVARON_VERSION comes from the build (the project's version in CMakeLists.txt)"
#endif

namespace kelvaron {

namespace {

constexpr std::size_t kRowLength = 75;  // with the limit columns; 47 without
constexpr int kNpWidth = 5;
// The longest row: an np of ten digits (the most an int32 has) widens its
// field by five, and the anchor column adds one field.
constexpr std::size_t kMaxRowLength = kRowLength + 5 + 2 + kEFormWidth;
// The most slices a span's rows are formatted in side by side.
constexpr std::size_t kMaxFormatSlices = 64;

// Writes the row into out (kMaxRowLength + 1 bytes); returns its length.
// anchor: the Anchor column's value, when not null.
std::size_t format_row(char* out, float tmean, float xmean, float var, std::int32_t np, bool with_limits, float lower,
                       float upper, const float* anchor = nullptr) {
  char* p = out;
  format_eform(tmean, p);
  p += kEFormWidth;
  *p++ = ' ';
  *p++ = ' ';
  format_eform(xmean, p);
  p += kEFormWidth;
  *p++ = ' ';
  *p++ = ' ';
  format_eform(var, p);
  p += kEFormWidth;
  *p++ = ' ';
  *p++ = ' ';
  // np: right-aligned in 5 columns; from 100000 on written whole, wider
  // than its column, so that the fields after it move right.
  std::uint32_t v = static_cast<std::uint32_t>(np);
  int width = kNpWidth;
  for (std::uint32_t rest = v / 100000; rest != 0; rest /= 10) ++width;
  for (int i = width - 1; i >= 0; --i) {
    p[i] = (v != 0 || i == width - 1) ? static_cast<char>('0' + v % 10) : ' ';
    v /= 10;
  }
  p += width;
  if (with_limits) {
    *p++ = ' ';
    *p++ = ' ';
    format_eform(lower, p);
    p += kEFormWidth;
    *p++ = ' ';
    *p++ = ' ';
    format_eform(upper, p);
    p += kEFormWidth;
  }
  if (anchor != nullptr) {
    *p++ = ' ';
    *p++ = ' ';
    format_eform(*anchor, p);
    p += kEFormWidth;
  }
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

// The extra columns' fields of window k, in place of the row's line end at
// out[-1]; returns the bytes added.
std::size_t format_extra(char* out, const ExtraColumns& extra, std::size_t k) {
  char* p = out - 1;
  for (const ExtraColumn& column : extra) {
    *p++ = ' ';
    *p++ = ' ';
    format_eform(column.values[k], p);
    p += kEFormWidth;
  }
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

// The open result file.  The destructor closes it when the writing ends
// early: a write failed, or the error handler of a numerical stop threw.
struct ResultWriter {
  ResultStream stream;
  std::FILE* file = nullptr;
  int error = 0;  // errno of the first failed write

  ResultWriter() = default;
  ResultWriter(const ResultWriter&) = delete;
  ResultWriter& operator=(const ResultWriter&) = delete;
  // Reached with the stream open only when the library's error handler
  // throws: what was written replaces the old file, as at a numerical stop.
  ~ResultWriter() {
    int ignored = 0;
    if (file != nullptr) stream.close(ignored);
  }
  bool write(const char* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file) == size) return true;
    error = errno;
    return false;
  }
  // A large block: what the stream holds goes first, then the block straight
  // to the descriptor, not copied through the stream's buffer.  The same
  // bytes in the same order; a failure leaves in the file what a failing
  // fwrite would.
  bool write_past_buffer(const char* data, std::size_t size) {
    iovec block{const_cast<char*>(data), size};
    return write_gathered(&block, 1);
  }
  // Blocks from scattered buffers in one system call where the system takes
  // them all, past the stream's buffer as above.
  bool write_gathered(iovec* blocks, int count) {
    if (std::fflush(file) != 0) {
      error = errno;
      return false;
    }
    const int fd = ::fileno(file);
    while (count > 0) {
      const ssize_t put = ::writev(fd, blocks, count);
      if (put < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
      }
      // Past what went: whole blocks, then into the one it ended in.
      auto left = static_cast<std::size_t>(put);
      while (count > 0 && left >= blocks->iov_len) {
        left -= blocks->iov_len;
        ++blocks;
        --count;
      }
      if (count > 0) {
        blocks->iov_base = static_cast<char*>(blocks->iov_base) + left;
        blocks->iov_len -= left;
      }
    }
    return true;
  }
};

// A key's value against a lower-case name, in either case (the reader of
// the group has checked it is one of the names).
bool names(const std::string& value, std::string_view name) {
  if (value.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] - 'A' + 'a') : value[i];
    if (c != name[i]) return false;
  }
  return true;
}

bool sorted_by_time(const Cfg& cfg) { return names(cfg.order, "sort"); }

// outformat: '\0' for the gnuplot script, else the table's separator.
char table_separator(const Cfg& cfg) {
  if (names(cfg.outformat, "csv")) return ',';
  if (names(cfg.outformat, "tsv")) return '\t';
  return '\0';
}

// A number of the plain table: %.9g, which gives back the float when read;
// a NaN is an empty field.
char* table_number(char* p, char* end, float v) {
  if (std::isnan(v)) return p;
  return std::to_chars(p, end, v, std::chars_format::general, 9).ptr;
}

// A row of the plain table into out (kMaxTableRowLength + 1 bytes).
constexpr std::size_t kMaxTableRowLength = 5 * 16 + 11 + 6;
// One more field of a plain table: its separator and a number as %.9g
// writes it ("-1.17549435e-38").
constexpr std::size_t kTableFieldLength = 1 + 16;
std::size_t format_table_row(char* out, char separator, float tmean, float xmean, float var, std::int32_t np,
                             bool with_limits, bool has_limits, float lower, float upper) {
  char* const end = out + kMaxTableRowLength;
  char* p = table_number(out, end, tmean);
  *p++ = separator;
  p = table_number(p, end, xmean);
  *p++ = separator;
  p = table_number(p, end, var);
  *p++ = separator;
  p = std::to_chars(p, end, np).ptr;
  if (with_limits) {
    *p++ = separator;
    if (has_limits) p = table_number(p, end, lower);
    *p++ = separator;
    if (has_limits) p = table_number(p, end, upper);
  }
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

std::string table_header(char separator, bool limits, bool anchor_column, const ExtraColumns& extra) {
  std::string h = "Time";
  for (const char* name : {"Mean", "Var", "Np", "VarLo", "VarHi"}) {
    if (!limits && name[0] == 'V' && name[3] != '\0') break;
    h += separator;
    h += name;
  }
  if (anchor_column) h.append(1, separator).append("Anchor");
  for (const ExtraColumn& column : extra) h.append(1, separator).append(column.name);
  return h + '\n';
}

// The anchor and the extra columns' fields of window k (of np points) in a
// plain table, in place of the row's line end at out[-1]; returns the bytes
// added.  The mean's limits of a one-point window hold the script's fill
// value, which a table writes as it writes a limit the window does not
// have: an empty field (a reader would take -99999 for a limit).
std::size_t format_table_extra(char* out, char separator, const float* anchor, const ExtraColumns& extra,
                               std::size_t k, std::int32_t np) {
  char* p = out - 1;
  char* const end = p + kTableFieldLength * (extra.size() + 1) + 1;
  if (anchor != nullptr) {
    *p++ = separator;
    p = table_number(p, end, *anchor);
  }
  for (const ExtraColumn& column : extra) {
    *p++ = separator;
    if (np < 2 && (column.name == "MeanLo" || column.name == "MeanHi")) continue;
    p = table_number(p, end, column.values[k]);
  }
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::string result_header(const Cfg& cfg, bool anchor_column, const ExtraColumns& extra, const ResultLabels& labels) {
  const bool limits = cfg.varconf != 0;
  const std::string_view fnin = cfg.fnin;
  std::string h;
  h += "# KELVARON " KELVARON_VERSION "\n";
  h += "#\n";
  h += "# Input:\n";
  h += "# ------\n";
  h += "# File = ";
  h += fnin;
  h += '\n';
  h += "# TSeg =  " + format_header_number(cfg.tseg) + '\n';
  if (limits) h += "# alpha =  " + format_header_number(cfg.alpha) + '\n';
  // A header cell may hold any byte (a quoted line end, an escape): shown
  // printable, so the line stays one comment line.
  if (!labels.time.empty()) h += "# Time column = " + printable(labels.time) + '\n';
  if (!labels.value.empty()) h += "# Value column = " + printable(labels.value) + '\n';
  if (sorted_by_time(cfg)) h += "# Order = sorted by time\n";
  h += "#\n";
  h += "# Result Columns:\n";
  h += "# ---------------\n";
  h += "#  1:  Time = Time or age\n";
  h += "#  2:  Mean = Time-dependent mean\n";
  const auto exact = [](std::string_view v) {
    return v.size() == 5 && (v[0] | 0x20) == 'e' && (v[1] | 0x20) == 'x' && (v[2] | 0x20) == 'a' &&
           (v[3] | 0x20) == 'c' && (v[4] | 0x20) == 't';
  };
  if (!exact(cfg.variance)) {
    h += "#  3:   Var = Time-dependent variance\n";
  } else {
    h += "#  3:   Var = Time-dependent variance about the exact mean\n";
  }
  h += "#  4:    Np = Number of points in window\n";
  if (limits) {
    h += "#  5: VarLo = Lower confidence level for variance\n";
    h += "#  6: VarHi = Upper confidence level for variance\n";
  }
  if (anchor_column) h += limits ? "#  7: Anchor = Anchor time of window\n" : "#  5: Anchor = Anchor time of window\n";
  int number = (limits ? 7 : 5) + (anchor_column ? 1 : 0);
  for (const ExtraColumn& column : extra) {
    char line[32];
    std::snprintf(line, sizeof line, "# %2d: %5s = ", number++, column.name.c_str());
    h += line + column.help + '\n';
  }
  h += "#\n";
  h += "set title " + plot_title(fnin) + "\n";
  h += "set xlabel 'Age'\n";
  h += "set ylabel 'Mean'\n";
  h += "#\n";
  h += "plot '-' u 1:2\n";
  h += "#  Time           Mean          Var          Np";
  if (limits) h += "     VarLo         VarHi";
  if (anchor_column) h += "        Anchor";
  // Each word ends where VarHi ends in its field, four before the field's end.
  std::size_t end = (limits ? kRowLength : kRowLength - 28) + (anchor_column ? 2 + kEFormWidth : 0);
  for (const ExtraColumn& column : extra) {
    end += 2 + kEFormWidth;
    const std::size_t at = h.size() - (h.rfind('\n') + 1);
    const std::size_t to = end - 4;
    h += std::string(at + 1 + column.name.size() <= to ? to - at - column.name.size() : 1, ' ');
    h += column.name;
  }
  h += '\n';
  return h;
}

std::string result_row(float tmean, float xmean, float var, std::int32_t np, bool with_limits, float lower, float upper,
                       const float* anchor, const float* extra, std::size_t extra_count) {
  char row[kMaxRowLength + 1];
  std::string text(row, format_row(row, tmean, xmean, var, np, with_limits, lower, upper, anchor));
  if (extra_count == 0) return text;
  text.pop_back();  // the line end, after the extra fields instead
  char field[kEFormWidth];
  for (std::size_t i = 0; i < extra_count; ++i) {
    format_eform(extra[i], field);
    text.append("  ").append(field, kEFormWidth);
  }
  return text.append(1, '\n');
}

namespace {

// Rows formatted per span: the limits of a span's windows are found first,
// then its rows formatted (in slices, side by side) and handed over in
// order.
constexpr std::size_t kSpan = 8192;
// The spans a run on several threads keeps in turn: one being written, one
// being formatted, one being computed.
constexpr std::size_t kRing = 3;
// The blocks of rows (about 64 KiB each) one write hands over at most: to
// a regular file many, which the system takes faster in fewer calls; else
// (a pipe, a terminal) few, so that the progress keeps pace with a reader.
constexpr int kGatheredToFile = 16;
constexpr int kGathered = 4;
// Fewer rows than this a slice are formatted on the calling thread alone:
// a thread is started per slice, which costs as much as some 200 rows.
constexpr std::size_t kSliceMin = 2048;

// The windows of one span of rows: their statistics (copied from the batch)
// and limits, the formatted rows (row_max bytes a row kept for each) in
// blocks, and the threads formatting them.
struct Span {
  std::size_t from = 0;  // its first window
  std::vector<float> tmean, xmean, var;
  // The limits' quantiles of each window (nullptr: no limits), in the
  // run's LimitQuantiles; the limits themselves are formed with the rows.
  std::vector<const Chi2LimitQuantiles*> quantiles;
  // Windows whose variance is summed with the rows, in index order
  // (stats/window_index_order.h): a ring's spans of long windows.
  std::vector<window_detail::HeldVariance> held;
  std::unique_ptr<char[]> rows;
  // The rows being formatted: windows done_from .. done_to-1 in `slices`
  // slices from bounds[i] to bounds[i+1]; block b ends at window
  // block_rows[b] and holds block_bytes[b] bytes.
  std::size_t done_from = 0, done_to = 0, slices = 0;
  std::size_t bounds[kMaxFormatSlices + 1] = {};
  std::vector<std::size_t> block_rows, block_bytes;
  // Declared last, so that it is joined first, before the buffers go.
  std::vector<std::jthread> workers;

  // Room for `count` windows (at most kSpan): a small run touches no more
  // memory than its rows take.
  void size_for(std::size_t count, std::size_t row_max, std::size_t blocks) {
    tmean.resize(count);
    xmean.resize(count);
    var.resize(count);
    quantiles.resize(count);
    rows.reset(new char[count * row_max]);
    block_rows.resize(blocks);
    block_bytes.resize(blocks);
    workers.reserve(kMaxFormatSlices);
  }
  std::size_t first_block(std::size_t i, std::size_t group) const {
    return (bounds[i] - done_from + group - 1) / group + i;
  }
};

}  // namespace

ResultStatus write_results(const Cfg& cfg, const WindowTable& table, const ProgressReport& progress,
                           const WarningReport& warn, const ExtraColumns& extra, const ResultLabels& labels,
                           const std::function<bool()>& interrupted) {
  WindowBatches whole(static_cast<std::size_t>(table.nwin));
  return write_results(cfg, whole, table, progress, warn, extra, labels, interrupted);
}

ResultStatus write_results(const Cfg& cfg, WindowBatches& windows, const WindowTable& table,
                           const ProgressReport& progress, const WarningReport& warn, const ExtraColumns& extra,
                           const ResultLabels& labels, const std::function<bool()>& interrupted) {
  const std::string& name = cfg.fnout;
  // The stream's buffer, 64 KiB, kept off the stack.  It outlives the
  // stream on every path: declared before the writer, it goes after the
  // writer's close, and at a numerical stop the error handler or the
  // process's exit closes the stream while this frame still stands.
  constexpr std::size_t kBlock = 1 << 16;
  const std::unique_ptr<char[]> buffer(new char[kBlock]);
  // Extra columns make rows longer.
  const std::size_t row_max = std::max(kMaxRowLength, kMaxTableRowLength) + 1 +
                              (extra.size() + 1) * std::max<std::size_t>(2 + kEFormWidth, kTableFieldLength);
  const unsigned threads = std::max(1u, run_threads());
  // Rows are handed over in blocks of about 64 KiB: `group` rows at most.
  const std::size_t group = std::max<std::size_t>(1, kBlock / row_max);
  // One thread: one span.  More, and more windows than a span holds: the
  // spans of the ring in turn (below).  Else two in turn: the rows of one
  // are formatted on worker threads while the limits of the next are found.
  Span spans[kRing];
  const std::size_t span_room = std::clamp<std::size_t>(windows.windows(), 1, kSpan);
  const bool ring = threads > 1 && windows.windows() > kSpan;
  for (std::size_t i = 0; i < (threads == 1 ? 1 : ring ? kRing : 2); ++i)
    spans[i].size_for(span_room, row_max, span_room / group + kMaxFormatSlices + 1);
  ResultWriter out;
  int error = 0;
  out.file = out.stream.open(name, error, warn);
  if (out.file == nullptr) return {ResultStatus::not_created, error};
  // Memory that runs out throws only where no new-handler stops the process
  // (the program's does): the run has failed, and the old result stays as
  // the program's memory stop leaves it, rather than being replaced by the
  // rows so far as at a numerical stop.
  try {
    // The stream's buffer: 64 KiB, so that the header and the few rows
    // handed over before each new quantile reach the file in few writes.
    std::setvbuf(out.file, buffer.get(), _IOFBF, kBlock);
    // A failed write: the temporary file goes, the old result stays.
    const auto failed = [&out] {
      out.file = nullptr;
      out.stream.discard();
      return ResultStatus{ResultStatus::write_failed, out.error};
    };

    // The Anchor column follows from the keys, not from the table: a shaped
    // run without a window still names it in its header.
    const bool anchors = !window_shape(cfg).today();
    const bool limits = cfg.varconf != 0;
    const char separator = table_separator(cfg);
    const std::string header = separator != '\0' ? table_header(separator, limits, anchors, extra)
                                                  : result_header(cfg, anchors, extra, labels);
    if (!out.write(header.data(), header.size())) return failed();
    // Windows of fewer than npmin points have no statistics, and so no
    // limits (the fill value, as for windows of fewer than three points).
    const double npmin = static_cast<double>(cfg.npmin);
    const std::size_t nwin = windows.windows();
    // The rows of windows from .. to-1 of span `sp` into `at`; their
    // length.  They read the span's own copy of the statistics, so that the
    // next batch may be computed meanwhile.
    const auto format = [&](const Span& sp, std::size_t from, std::size_t to, char* at) {
      char* p = at;
      for (std::size_t k = from; k < to; ++k) {
        const std::size_t i = k - sp.from;
        const VarianceLimits v =
            sp.quantiles[i] == nullptr ? VarianceLimits{} : limits_of(table.np[k], sp.var[i], *sp.quantiles[i]);
        const float* anchor = anchors && k < table.anchor.size() ? &table.anchor[k] : nullptr;
        if (separator != '\0') {
          p += format_table_row(p, separator, sp.tmean[i], sp.xmean[i], sp.var[i], table.np[k], limits,
                                v.lower != kNoLimit, v.lower, v.upper);
          if (anchor != nullptr || !extra.empty()) p += format_table_extra(p, separator, anchor, extra, k, table.np[k]);
        } else {
          p += format_row(p, sp.tmean[i], sp.xmean[i], sp.var[i], table.np[k], limits, v.lower, v.upper, anchor);
          if (!extra.empty()) p += format_extra(p, extra, k);
        }
      }
      return static_cast<std::size_t>(p - at);
    };
    // Slice i of rows from .. to-1 of `sp` into its blocks: each slice
    // starts a block of its own.
    const float* const series_x = windows.values();
    const auto format_slice = [&](Span& sp, std::size_t i) {
      // Formatting allocates nothing; marked all the same, so that no
      // worker could end the process by its own memory stop.
      const WorkerThread marked;
      if (!sp.held.empty()) {
        // The slice's held variances first, eight side by side.
        const GradualUnderflow gradual;
        window_detail::HeldVariance group_of[window_detail::VarianceQueue::kQueued];
        std::size_t n = 0;
        for (const window_detail::HeldVariance& h : sp.held) {
          if (h.slot < sp.bounds[i] || h.slot >= sp.bounds[i + 1]) continue;
          group_of[n++] = h;
          if (n == window_detail::VarianceQueue::kQueued) {
            window_detail::held_variances(group_of, n, sp.var.data(), sp.from, series_x);
            n = 0;
          }
        }
        window_detail::held_variances(group_of, n, sp.var.data(), sp.from, series_x);
      }
      std::size_t b = sp.first_block(i, group);
      for (std::size_t k = sp.bounds[i]; k < sp.bounds[i + 1]; k += group, ++b) {
        sp.block_rows[b] = std::min(sp.bounds[i + 1], k + group);
        sp.block_bytes[b] = format(sp, k, sp.block_rows[b], sp.rows.get() + (k - sp.from) * row_max);
      }
    };
    // Rows from .. to-1 of `sp` cut into `slices` slices; slices first ..
    // slices-1 go to worker threads (kept in sp.workers), the ones before
    // are formatted here.
    const auto start_format = [&](Span& sp, std::size_t from, std::size_t to, std::size_t slices, std::size_t first) {
      sp.done_from = from;
      sp.done_to = to;
      sp.slices = slices;
      for (std::size_t i = 0; i <= slices; ++i) sp.bounds[i] = from + (to - from) * i / slices;
      for (std::size_t i = first; i < slices; ++i) {
        try {
          sp.workers.emplace_back(format_slice, std::ref(sp), i);
        } catch (const std::system_error&) {
          format_slice(sp, i);  // no thread to be had: the same rows here
        }
      }
      for (std::size_t i = 0; i < first; ++i) format_slice(sp, i);
    };
    bool stopped = false;  // by `interrupted`
    // The formatted rows of `sp` to the stream, in order, in blocks; after
    // each block the progress and the question whether to stop.  Every byte
    // is the one-thread writing's: a row depends on its window alone.
    const auto hand_over = [&](Span& sp) {
      sp.workers.clear();  // joined
      const std::size_t slices = sp.slices;
      sp.slices = 0;
      for (std::size_t i = 0; i < slices; ++i) {
        std::size_t b = sp.first_block(i, group);
        for (std::size_t k = sp.bounds[i]; k < sp.bounds[i + 1]; k = sp.block_rows[b++]) {
          const char* data = sp.rows.get() + (k - sp.from) * row_max;
          // A few rows before a new quantile are copied into the stream's
          // buffer; a full block goes past it.
          const std::size_t size = sp.block_bytes[b];
          if (!(size > kBlock / 2 ? out.write_past_buffer(data, size) : out.write(data, size))) return false;
          if (sp.block_rows[b] == nwin) break;  // the end: asked once more below
          if (progress) progress(static_cast<std::int64_t>(sp.block_rows[b]), static_cast<std::int64_t>(nwin));
          if (interrupted && interrupted()) {
            stopped = true;
            return false;
          }
        }
      }
      return true;
    };
    const auto slices_for = [&](std::size_t count, std::size_t room) {
      return std::min({room, std::max<std::size_t>(1, count / kSliceMin), kMaxFormatSlices});
    };
    Span* pending = nullptr;  // the span whose rows are being formatted
    const auto finish_pending = [&] {
      Span* const sp = pending;
      pending = nullptr;
      return sp == nullptr || hand_over(*sp);
    };
    // Rows from .. to-1 of `sp` formatted side by side and handed over now.
    const auto emit = [&](Span& sp, std::size_t from, std::size_t to) {
      if (from == to) return true;
      start_format(sp, from, to, slices_for(to - from, threads), 1);
      return hand_over(sp);
    };
    // Whatever ends the writing (a failure, a stop asked, a throw), the
    // workers are joined before the lambdas they run go.
    struct Joined {
      Span* spans;
      ~Joined() {
        for (std::size_t i = 0; i < kRing; ++i) spans[i].workers.clear();
      }
    } joined{spans};
    std::optional<LimitQuantiles> quantiles;
    if (limits) {
      quantiles.emplace(cfg.alpha);
      const auto np_end = table.np.begin() + static_cast<std::ptrdiff_t>(nwin);
      // Room for every size at once: the formatting threads read entries
      // while later ones are computed, so none may move.
      if (nwin > 0) quantiles->reserve(*std::max_element(table.np.begin(), np_end));
    }
    // The ring: the threads' steps (below) under one lock.  Span s of the
    // run (counted from 0) is spans[s % kRing]; spans written .. computed-1
    // are in the ring, each with its slices taken and formatted.
    struct RingState {
      std::mutex m;
      std::condition_variable cv;
      std::size_t computed = 0, written = 0;
      bool computing = false, finished = false, stop = false, out_of_memory = false;
      std::size_t taken[kRing] = {}, formatted[kRing] = {};
      bool ready[kRing] = {};  // formatted, and told to on_batch where deferred
    } rs;
    // The windows of the batch just computed whose variance waits for the
    // rows (streamed batches on several threads): the ring's compute step,
    // which keeps the windows' order, then leaves the long passes to the
    // threads that format, and on_batch to the one that ends a span.
    std::vector<window_detail::HeldVariance> batch_held;
    const bool deferring = ring && windows.streamed();
    // The windows' next span: touched by the thread computing alone, one at
    // a time, in order, so that the sums slide on as on one thread.
    std::size_t cursor = 0, batch_end = 0;
    // The statistics and limits of the next span into `sp`, its slices cut
    // for `room` threads; false once every window has been given.  No
    // quantile here can stop the run (stats/variance_limits.h: the limits
    // of three points and more never end it), so no rows need reach the
    // stream before one is computed, as they do on one thread.
    const auto compute_span = [&](Span& sp, std::size_t room) {
      if (cursor == batch_end) {
        const std::size_t size = windows.next();
        if (size == 0) return false;
        cursor = table.base;
        batch_end = table.base + size;
      }
      const std::size_t from = cursor;
      const std::size_t to = std::min(batch_end, from + kSpan);
      cursor = to;
      sp.held.clear();
      for (const window_detail::HeldVariance& h : batch_held)
        if (h.slot >= from && h.slot < to) sp.held.push_back(h);
      const std::size_t at = from - table.base;
      std::copy_n(table.tmean.begin() + static_cast<std::ptrdiff_t>(at), to - from, sp.tmean.begin());
      std::copy_n(table.xmean.begin() + static_cast<std::ptrdiff_t>(at), to - from, sp.xmean.begin());
      std::copy_n(table.var.begin() + static_cast<std::ptrdiff_t>(at), to - from, sp.var.begin());
      for (std::size_t k = from; k < to; ++k) {
        const std::int32_t np = table.np[k];
        sp.quantiles[k - from] = !limits || static_cast<double>(np) < npmin ? nullptr : quantiles->quantiles(np);
      }
      sp.from = sp.done_from = from;
      sp.done_to = to;
      sp.slices = slices_for(to - from, room);
      for (std::size_t i = 0; i <= sp.slices; ++i) sp.bounds[i] = from + (to - from) * i / sp.slices;
      return true;
    };
    // One step of work under the lock (released while it works): a slice
    // of the oldest span with one left, else the next span's statistics
    // when a place in the ring is free; false when there is neither.  The
    // writing thread, while workers are at hand, takes only slices of the
    // span it waits for, so that it keeps writing.
    const auto step = [&](std::unique_lock<std::mutex>& lock, std::size_t room, bool oldest_only = false) {
      for (std::size_t s = rs.written; s < (oldest_only ? std::min(rs.computed, rs.written + 1) : rs.computed); ++s) {
        const std::size_t i = s % kRing;
        if (rs.taken[i] == spans[i].slices) continue;
        const std::size_t slice = rs.taken[i]++;
        lock.unlock();
        format_slice(spans[i], slice);
        lock.lock();
        if (++rs.formatted[i] < spans[i].slices) return true;
        if (deferring && windows.on_batch) {
          // The span whole at last: its batch's look for the excess.
          const Span& sp = spans[i];
          lock.unlock();
          bool out_of_memory = false;
          try {
            windows.on_batch(sp.from, sp.done_to - sp.from, sp.tmean.data(), sp.xmean.data(), sp.var.data());
          } catch (const std::bad_alloc&) {
            out_of_memory = true;
          }
          lock.lock();
          if (out_of_memory) rs.out_of_memory = rs.stop = true;
        }
        rs.ready[i] = true;
        rs.cv.notify_all();
        return true;
      }
      if (oldest_only || rs.computing || rs.finished || rs.stop || rs.computed - rs.written == kRing) return false;
      rs.computing = true;
      const std::size_t i = rs.computed % kRing;
      lock.unlock();
      bool more = false, out_of_memory = false;
      try {
        more = compute_span(spans[i], room);
      } catch (const std::bad_alloc&) {
        out_of_memory = true;  // told by the writing thread
      }
      lock.lock();
      rs.computing = false;
      if (out_of_memory) {
        rs.out_of_memory = rs.stop = true;
      } else if (more) {
        rs.taken[i] = rs.formatted[i] = 0;
        rs.ready[i] = false;
        ++rs.computed;
      } else {
        rs.finished = true;
      }
      rs.cv.notify_all();
      return true;
    };
    // Several threads and more than a span: worker threads compute the
    // spans in order and format their slices, oldest span first, and this
    // thread writes each span whole once it is formatted, helping while it
    // waits.  Every byte is the one-thread writing's.
    const auto run_ring = [&]() -> bool {
      const std::size_t room = threads;
      struct stat st {};
      const int gathered = ::fstat(::fileno(out.file), &st) == 0 && S_ISREG(st.st_mode) ? kGatheredToFile : kGathered;
      std::vector<iovec> blocks(static_cast<std::size_t>(gathered));
      // Deferred for this writing only: undone once the workers are joined.
      struct Undefer {
        WindowBatches& windows;
        bool on;
        ~Undefer() {
          if (on) windows.defer_variances(nullptr);
        }
      } const undefer{windows, deferring};
      if (deferring) windows.defer_variances(&batch_held);
      std::vector<std::jthread> pool;
      // Whatever ends the writing, the workers are told to stop before they
      // are joined.
      struct Stop {
        RingState& rs;
        ~Stop() {
          {
            const std::lock_guard held(rs.m);
            rs.stop = true;
          }
          rs.cv.notify_all();
        }
      };
      const auto work = [&] {
        const WorkerThread marked;
        std::unique_lock lock(rs.m);
        while (!rs.stop)
          if (!step(lock, room)) rs.cv.wait(lock);
      };
      pool.reserve(threads - 1);
      const Stop stop_first{rs};  // destroyed before the pool is joined
      for (unsigned t = 1; t < threads; ++t) {
        try {
          pool.emplace_back(work);
        } catch (const std::system_error&) {
          break;  // no more threads to be had: this one takes their steps
        }
      }
      for (;;) {
        std::unique_lock lock(rs.m);
        const std::size_t i = rs.written % kRing;
        const auto ready = [&] {
          return rs.stop || (rs.written < rs.computed && rs.ready[i]) || (rs.finished && rs.written == rs.computed);
        };
        while (!ready())
          if (!step(lock, room, !pool.empty())) rs.cv.wait(lock);
        if (rs.out_of_memory) {
          lock.unlock();
          throw std::bad_alloc();
        }
        if (rs.stop || rs.written == rs.computed) return true;
        lock.unlock();
        Span& sp = spans[i];
        // Up to `gathered` blocks a write; after each write the progress and
        // the question whether to stop, as after each block on one thread.
        int count = 0;
        std::size_t reached = sp.from;
        const auto put = [&] {
          if (count == 0) return true;
          if (!out.write_gathered(blocks.data(), count)) return false;
          count = 0;
          if (reached == nwin) return true;  // the end: asked once more below
          if (progress) progress(static_cast<std::int64_t>(reached), static_cast<std::int64_t>(nwin));
          if (interrupted && interrupted()) {
            stopped = true;
            return false;
          }
          return true;
        };
        for (std::size_t slice = 0; slice < sp.slices; ++slice) {
          std::size_t b = sp.first_block(slice, group);
          for (std::size_t k = sp.bounds[slice]; k < sp.bounds[slice + 1]; k = sp.block_rows[b++]) {
            blocks[static_cast<std::size_t>(count)].iov_base = sp.rows.get() + (k - sp.from) * row_max;
            blocks[static_cast<std::size_t>(count++)].iov_len = sp.block_bytes[b];
            reached = sp.block_rows[b];
            if (count == gathered && !put()) return false;
          }
        }
        if (!put()) return false;
        lock.lock();
        ++rs.written;  // the span is the workers' again
        lock.unlock();
        rs.cv.notify_all();
      }
    };
    bool ok = true;
    std::size_t turn = 0;
    if (ring) ok = run_ring();
    for (std::size_t size = ring ? 0 : windows.next(); size > 0 && ok; size = windows.next()) {
      const std::size_t end = table.base + size;
      for (std::size_t from = table.base; from < end && ok; from += kSpan) {
        Span& sp = spans[turn];
        if (threads > 1) turn ^= 1;
        sp.from = from;
        const std::size_t to = std::min(end, from + kSpan);
        const std::size_t at = from - table.base;
        std::copy_n(table.tmean.begin() + static_cast<std::ptrdiff_t>(at), to - from, sp.tmean.begin());
        std::copy_n(table.xmean.begin() + static_cast<std::ptrdiff_t>(at), to - from, sp.xmean.begin());
        std::copy_n(table.var.begin() + static_cast<std::ptrdiff_t>(at), to - from, sp.var.begin());
        std::size_t emitted = from;
        for (std::size_t k = from; k < to && limits; ++k) {
          const std::int32_t np = table.np[k];
          if (static_cast<double>(np) < npmin) {
            sp.quantiles[k - from] = nullptr;
            continue;
          }
          // Before a quantile not yet known, which may stop the run, every
          // row before it goes to the stream: the stop's exit then leaves
          // all the complete rows before the failing window, and nothing
          // after it, and no thread is at work.
          if (!quantiles->known(np)) {
            if (!finish_pending() || !emit(sp, emitted, k)) {
              ok = false;
              break;
            }
            emitted = k;
          }
          sp.quantiles[k - from] = quantiles->quantiles(np);
        }
        if (!ok) break;
        if (!limits) std::fill_n(sp.quantiles.begin(), to - from, nullptr);
        // This span's rows go to the workers, then the span before reaches
        // the stream while they are formatted.  One thread, or one span
        // for the whole run (nothing to overlap): formatted here, the
        // slices of a large span side by side.
        if (threads == 1 || nwin <= kSpan) {
          ok = emit(sp, emitted, to);
          continue;
        }
        if (emitted < to) start_format(sp, emitted, to, slices_for(to - emitted, threads - 1), 0);
        ok = finish_pending();
        if (emitted < to) pending = &sp;
      }
    }
    if (ok) ok = finish_pending();
    if (!stopped && ok && interrupted && interrupted()) stopped = true;
    if (stopped) {
      out.file = nullptr;
      out.stream.discard();
      return ResultStatus{ResultStatus::interrupted, 0};
    }
    if (!ok) return failed();
    out.file = nullptr;
    if (!out.stream.close(error)) return {ResultStatus::write_failed, error};
    return {ResultStatus::written};
  } catch (const std::bad_alloc&) {
    out.file = nullptr;
    out.stream.discard();
    throw;
  }
}

}  // namespace kelvaron
