#include "analysis/result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "analysis/number_format.h"
#include "analysis/plot_title.h"
#include "other/assertions.h"
#include "other/fp_model.h"
#include "probability/chi2_quantile.h"

namespace kelvaron {

namespace {

constexpr float kFill = -99999.0f;
constexpr std::size_t kRowLength = 75;  // with the limit columns; 47 without
constexpr int kNpWidth = 5;
// The longest row: an np of ten digits (the most an int32 has) widens its
// field by five.
constexpr std::size_t kMaxRowLength = kRowLength + 5;

// Writes the row into out (kMaxRowLength + 1 bytes); returns its length.
std::size_t format_row(char* out, float tmean, float xmean, float var, std::int32_t np, bool with_limits,
                       float lower, float upper) {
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
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

// Quantiles of one run, computed once per (nu, p): a series has few
// distinct window sizes, and chi2_quantile is a pure function of its
// arguments, so reuse changes no result and a numerical stop still comes at
// the first window that needs the failing quantile.
class QuantileCache {
 public:
  explicit QuantileCache(float p) : p_(p) {}
  bool has(std::int32_t np) const {
    const std::size_t i = static_cast<std::size_t>(np);
    return i < values_.size() && !std::isnan(values_[i]);
  }
  float get(std::int32_t np, float nu) {
    const std::size_t i = static_cast<std::size_t>(np);
    if (i >= values_.size()) values_.resize(i + 1, std::numeric_limits<float>::quiet_NaN());
    if (std::isnan(values_[i])) values_[i] = chi2_quantile(nu, p_);
    return values_[i];
  }

 private:
  float p_;
  std::vector<float> values_;
};

struct ResultWriter {
  std::FILE* file;
  std::string name;

  [[noreturn]] void write_failed(int error) const {
    stop_run(" Error - Can't write " + name + ": " + std::strerror(error));
  }
  void write(const char* data, std::size_t size) const {
    if (std::fwrite(data, 1, size, file) != size) write_failed(errno);
  }
};

}  // namespace

std::string result_header(const Cfg& cfg) {
  const bool limits = cfg.varconf != 0;
  const std::string_view fnin = cfg.fnin;
  std::string h;
  h += "# KELVARON 1.2.1\n";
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
  h += "#\n";
  h += "set title " + plot_title(fnin) + "\n";
  h += "set xlabel 'Age'\n";
  h += "set ylabel 'Mean'\n";
  h += "#\n";
  h += "plot '-' u 1:2\n";
  h += "#  Time           Mean          Var          Np";
  if (limits) h += "     VarLo         VarHi";
  h += '\n';
  return h;
}

std::string result_row(float tmean, float xmean, float var, std::int32_t np, bool with_limits, float lower,
                       float upper) {
  char row[kMaxRowLength + 1];
  return std::string(row, format_row(row, tmean, xmean, var, np, with_limits, lower, upper));
}

bool write_results(const Cfg& cfg, const WindowTable& table, const ProgressReport& progress) {
  ResultWriter out{nullptr, cfg.fnout};
  // O_NONBLOCK: a FIFO that nobody reads fails at once (ENXIO) instead of
  // holding the run until a reader comes; writes then block as usual.
  const int fd = ::open(out.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || (out.file = ::fdopen(fd, "w")) == nullptr) {
    ::close(fd);
    return false;
  }
  static char buffer[1 << 16];
  std::setvbuf(out.file, buffer, _IOFBF, sizeof buffer);

  const std::string header = result_header(cfg);
  out.write(header.data(), header.size());
  const bool limits = cfg.varconf != 0;
  const float p_upper = single(1.0 - wide(cfg.alpha) * 0.5);
  const float p_lower = single(wide(cfg.alpha) * 0.5);
  QuantileCache upper_q(p_upper);
  QuantileCache lower_q(p_lower);
  // Rows are gathered here and handed to the stream in blocks.  Before a
  // quantile that is not yet known, which may stop the run, every gathered
  // row goes to the stream, so the stop's exit flushes all complete rows
  // before the failing window, and nothing after it.
  static char rows[1 << 16];
  std::size_t used = 0;
  auto hand_over = [&] {
    out.write(rows, used);
    used = 0;
  };
  const std::size_t nwin = static_cast<std::size_t>(table.nwin);
  for (std::size_t k = 0; k < nwin; ++k) {
    const std::int32_t np = table.np[k];
    const float var = table.var[k];
    float lower = kFill;
    float upper = kFill;
    if (limits) {
      const float nu = static_cast<float>(np - 1);
      if (nu >= 2.0f) {
        if (!upper_q.has(np) || !lower_q.has(np)) hand_over();
        // nu * var is exact in double; only the quotient is rounded.
        upper = single(fp::div(fp::mul(wide(nu), wide(var)), wide(upper_q.get(np, nu))));
        lower = single(fp::div(fp::mul(wide(nu), wide(var)), wide(lower_q.get(np, nu))));
      }
    }
    if (sizeof rows - used < kMaxRowLength + 1) {
      hand_over();
      if (progress) progress(static_cast<std::int64_t>(k), static_cast<std::int64_t>(nwin));
    }
    used += format_row(rows + used, table.tmean[k], table.xmean[k], var, np, limits, lower, upper);
  }
  hand_over();
  if (std::fflush(out.file) != 0) out.write_failed(errno);
  if (std::fclose(out.file) != 0) {
    out.file = nullptr;
    out.write_failed(errno);
  }
  return true;
}

}  // namespace kelvaron
