#include "output/result_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "common/number_format.h"
#include "output/plot_title.h"
#include "stats/variance_limits.h"
#include "output/replace_file.h"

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

// The open result file.  The destructor closes it when the writing ends
// early: a write failed, or the error handler of a numerical stop threw.
struct ResultWriter {
  std::FILE* file = nullptr;
  int error = 0;  // errno of the first failed write

  ResultWriter() = default;
  ResultWriter(const ResultWriter&) = delete;
  ResultWriter& operator=(const ResultWriter&) = delete;
  // Reached with the stream open only when the library's error handler
  // throws: what was written replaces the old file, as at a numerical stop.
  ~ResultWriter() {
    int ignored = 0;
    if (file != nullptr) close_result_stream(ignored);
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

}  // namespace

std::string result_header(const Cfg& cfg, bool anchor_column) {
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
  h += "#\n";
  h += "# Result Columns:\n";
  h += "# ---------------\n";
  h += "#  1:  Time = Time or age\n";
  h += "#  2:  Mean = Time-dependent mean\n";
  h += "#  3:   Var = Time-dependent variance\n";
  h += "#  4:    Np = Number of points in window\n";
  if (limits) {
    h += "#  5: VarLo = Lower confidence level for variance\n";
    h += "#  6: VarHi = Upper confidence level for variance\n";
  }
  if (anchor_column) h += limits ? "#  7: Anchor = Anchor time of window\n" : "#  5: Anchor = Anchor time of window\n";
  h += "#\n";
  h += "set title " + plot_title(fnin) + "\n";
  h += "set xlabel 'Age'\n";
  h += "set ylabel 'Mean'\n";
  h += "#\n";
  h += "plot '-' u 1:2\n";
  h += "#  Time           Mean          Var          Np";
  if (limits) h += "     VarLo         VarHi";
  if (anchor_column) h += "        Anchor";
  h += '\n';
  return h;
}

std::string result_row(float tmean, float xmean, float var, std::int32_t np, bool with_limits, float lower, float upper,
                       const float* anchor) {
  char row[kMaxRowLength + 1];
  return std::string(row, format_row(row, tmean, xmean, var, np, with_limits, lower, upper, anchor));
}

ResultStatus write_results(const Cfg& cfg, const WindowTable& table, const ProgressReport& progress,
                           const WarningReport& warn) {
  const std::string& name = cfg.fnout;
  ResultWriter out;
  int error = 0;
  out.file = open_result_stream(name, error, warn);
  if (out.file == nullptr) return {ResultStatus::not_created, error};
  // Memory that runs out throws only where no new-handler stops the process
  // (the program's does): the run has failed, and the old result stays as
  // the program's memory stop leaves it, rather than being replaced by the
  // rows so far as at a numerical stop.
  try {
    // The stream's buffer: 64 KiB, so that the header and the few rows
    // handed over before each new quantile reach the file in few writes.
    // Static because it must outlive the stream on every path (at a
    // numerical stop the error handler or the process's exit closes the
    // stream, otherwise the writer's destructor) and 64 KiB is much for a
    // stack frame; the two buffers make write_results single-threaded.
    static char buffer[1 << 16];
    std::setvbuf(out.file, buffer, _IOFBF, sizeof buffer);
    // A failed write: the temporary file goes, the old result stays.
    const auto failed = [&out] {
      out.file = nullptr;
      discard_result_stream();
      return ResultStatus{ResultStatus::write_failed, out.error};
    };

    const bool anchors = !table.anchor.empty();
    const std::string header = result_header(cfg, anchors);
    if (!out.write(header.data(), header.size())) return failed();
    const bool limits = cfg.varconf != 0;
    // Windows of fewer than npmin points have no statistics, and so no
    // limits (the fill value, as for windows of fewer than three points).
    const double npmin = static_cast<double>(cfg.npmin);
    // Rows are gathered here and handed to the stream in blocks.  Before a
    // quantile that is not yet known, which may stop the run, every gathered
    // row goes to the stream, so the stop's exit flushes all complete rows
    // before the failing window, and nothing after it.
    // Static, like the stream's buffer, only to keep 64 KiB off the stack.
    static char rows[1 << 16];
    std::size_t used = 0;
    // A few rows before a new quantile are copied into the stream's buffer;
    // a full block goes past it.
    auto hand_over = [&] {
      const bool ok = used > sizeof rows / 2 ? out.write_past_buffer(rows, used) : out.write(rows, used);
      used = 0;
      return ok;
    };
    const std::size_t nwin = static_cast<std::size_t>(table.nwin);
    auto row = [&](std::size_t k, const VarianceLimits& v) {
      if (sizeof rows - used < kMaxRowLength + 1) {
        if (!hand_over()) return false;
        if (progress) progress(static_cast<std::int64_t>(k), static_cast<std::int64_t>(nwin));
      }
      used += format_row(rows + used, table.tmean[k], table.xmean[k], table.var[k], table.np[k], limits, v.lower,
                         v.upper, anchors ? &table.anchor[k] : nullptr);
      return true;
    };
    bool ok = true;
    if (limits) {
      ok = window_limits(table, cfg.alpha, row, hand_over, npmin);
    } else {
      for (std::size_t k = 0; k < nwin && ok; ++k) ok = row(k, VarianceLimits{});
    }
    if (!ok || !hand_over()) return failed();
    out.file = nullptr;
    if (!close_result_stream(error)) return {ResultStatus::write_failed, error};
    return {ResultStatus::written};
  } catch (const std::bad_alloc&) {
    out.file = nullptr;
    discard_result_stream();
    throw;
  }
}

}  // namespace kelvaron
