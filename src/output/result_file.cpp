#include "output/result_file.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/number_format.h"
#include "common/printable.h"
#include "common/thread_budget.h"
#include "input/window_keys.h"
#include "output/plot_title.h"
#include "output/replace_file.h"
#include "stats/variance_limits.h"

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
    if (std::fflush(file) != 0) {
      error = errno;
      return false;
    }
    const int fd = ::fileno(file);
    while (size > 0) {
      const ssize_t put = ::write(fd, data, size);
      if (put < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
      }
      data += put;
      size -= static_cast<std::size_t>(put);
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

// The anchor and the extra columns' fields of window k in a plain table, in
// place of the row's line end at out[-1]; returns the bytes added.
std::size_t format_table_extra(char* out, char separator, const float* anchor, const ExtraColumns& extra,
                               std::size_t k) {
  char* p = out - 1;
  char* const end = p + kTableFieldLength * (extra.size() + 1) + 1;
  if (anchor != nullptr) {
    *p++ = separator;
    p = table_number(p, end, *anchor);
  }
  for (const ExtraColumn& column : extra) {
    *p++ = separator;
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

// The threads that format rows (0: the budget of the environment).
std::atomic<unsigned> format_threads{0};

// Rows formatted per span: the limits of a span's windows are found first,
// then its rows formatted (in slices, side by side) and handed over in
// order.
constexpr std::size_t kSpan = 16384;
// Fewer rows than this a slice are formatted on the calling thread alone.
constexpr std::size_t kSliceMin = 512;

}  // namespace

void set_result_threads(unsigned threads) { format_threads = threads; }

unsigned result_threads() {
  const unsigned set = format_threads;
  return set != 0 ? set : thread_budget_from_environment().threads;
}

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
  const unsigned threads = std::max(1u, result_threads());
  // A span's rows, each slice of it at its own place, and its limits.
  const std::unique_ptr<char[]> rows(new char[kSpan * row_max]);
  std::vector<VarianceLimits> span_limits(kSpan);
  // Rows are handed over in blocks of about 64 KiB: `group` rows at most,
  // each block's end and bytes here.
  const std::size_t group = std::max<std::size_t>(1, kBlock / row_max);
  const std::size_t blocks = kSpan / group + kMaxFormatSlices + 1;
  std::vector<std::size_t> block_rows(blocks), block_bytes(blocks);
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
    std::size_t span = 0;  // the first window of the span
    // The rows of windows from .. to-1 of the span into `at`; their length.
    const auto format = [&](std::size_t from, std::size_t to, char* at) {
      char* p = at;
      for (std::size_t k = from; k < to; ++k) {
        const std::size_t s = k - table.base;
        const VarianceLimits& v = span_limits[k - span];
        const float* anchor = anchors && k < table.anchor.size() ? &table.anchor[k] : nullptr;
        if (separator != '\0') {
          p += format_table_row(p, separator, table.tmean[s], table.xmean[s], table.var[s], table.np[k], limits,
                                v.lower != kNoLimit, v.lower, v.upper);
          if (anchor != nullptr || !extra.empty()) p += format_table_extra(p, separator, anchor, extra, k);
        } else {
          p += format_row(p, table.tmean[s], table.xmean[s], table.var[s], table.np[k], limits, v.lower, v.upper,
                          anchor);
          if (!extra.empty()) p += format_extra(p, extra, k);
        }
      }
      return static_cast<std::size_t>(p - at);
    };
    bool stopped = false;  // by `interrupted`
    // Rows from .. to-1 of the span to the stream, in slices formatted side
    // by side, handed over in order in blocks of about 64 KiB; after each
    // block the progress and the question whether to stop.  Every byte is
    // the one-thread writing's: a row depends on its window alone.
    const auto emit = [&](std::size_t from, std::size_t to) {
      if (from == to) return true;
      const std::size_t count = to - from;
      const std::size_t slices =
          std::min({static_cast<std::size_t>(threads), std::max<std::size_t>(1, count / kSliceMin), kMaxFormatSlices});
      std::size_t bounds[kMaxFormatSlices + 1];
      for (std::size_t i = 0; i <= slices; ++i) bounds[i] = from + count * i / slices;
      // Block j of the span's rows is rows span + j group .. ; a slice
      // starts at a block of its own.
      const auto first_block = [&](std::size_t i) { return (bounds[i] - from + group - 1) / group + i; };
      const auto slice = [&](std::size_t i) {
        std::size_t b = first_block(i);
        for (std::size_t k = bounds[i]; k < bounds[i + 1]; k += group, ++b) {
          block_rows[b] = std::min(bounds[i + 1], k + group);
          block_bytes[b] = format(k, block_rows[b], rows.get() + (k - span) * row_max);
        }
      };
      {
        std::vector<std::jthread> workers;
        workers.reserve(slices - 1);
        for (std::size_t i = 1; i < slices; ++i) {
          try {
            workers.emplace_back(slice, i);
          } catch (const std::system_error&) {
            slice(i);  // no thread to be had: the same rows here
          }
        }
        slice(0);
      }
      for (std::size_t i = 0; i < slices; ++i) {
        std::size_t b = first_block(i);
        for (std::size_t k = bounds[i]; k < bounds[i + 1]; k = block_rows[b++]) {
          const char* data = rows.get() + (k - span) * row_max;
          // A few rows before a new quantile are copied into the stream's
          // buffer; a full block goes past it.
          const std::size_t size = block_bytes[b];
          if (!(size > kBlock / 2 ? out.write_past_buffer(data, size) : out.write(data, size))) return false;
          if (block_rows[b] == nwin) break;  // the end: asked once more below
          if (progress) progress(static_cast<std::int64_t>(block_rows[b]), static_cast<std::int64_t>(nwin));
          if (interrupted && interrupted()) {
            stopped = true;
            return false;
          }
        }
      }
      return true;
    };
    std::optional<LimitQuantiles> quantiles;
    if (limits) quantiles.emplace(cfg.alpha);
    bool ok = true;
    for (std::size_t size = windows.next(); size > 0 && ok; size = windows.next()) {
      const std::size_t end = table.base + size;
      for (span = table.base; span < end && ok; span += kSpan) {
        const std::size_t span_end = std::min(end, span + kSpan);
        std::size_t emitted = span;
        for (std::size_t k = span; k < span_end && limits; ++k) {
          const std::int32_t np = table.np[k];
          if (static_cast<double>(np) < npmin) {
            span_limits[k - span] = VarianceLimits{};
            continue;
          }
          // Before a quantile not yet known, which may stop the run, every
          // row before it goes to the stream: the stop's exit then leaves
          // all the complete rows before the failing window, and nothing
          // after it.
          if (!quantiles->known(np)) {
            if (!emit(emitted, k)) {
              ok = false;
              break;
            }
            emitted = k;
          }
          span_limits[k - span] = quantiles->limits(np, table.var[k - table.base]);
        }
        if (ok && !limits) std::fill_n(span_limits.begin(), span_end - span, VarianceLimits{});
        if (ok) ok = emit(emitted, span_end);
      }
    }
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
