// The result file: a commented header naming the program, the input and the
// columns; four gnuplot commands ending in "plot '-' u 1:2", so the file is
// also a plot script with the rows as inline data; the column header; one
// fixed-column row per window:
//   tmean, xmean, var (E-form fields), np (5 columns)            47 characters
//   ... and, with varconf, the lower and upper variance limits    75 characters
// separated by two blanks.  An np of 100000 or more is written whole, one
// column wider per further digit, and the fields after it move right.  The limits of a window of three or more points
// are nu var / chi2_quantile(nu, p) with nu = np - 1, for p = 1 - alpha/2
// (upper limit, asked for first) and p = alpha/2 (lower limit); other
// windows carry -99999.0 in both.
#pragma once

#include <string>

#include "analysis/progress_report.h"
#include "analysis/records.h"

namespace kelvaron {

// Creates (or replaces) the file named by cfg.fnout and writes it whole.
// False, with nothing written, when the file cannot be created.  Once it is
// created, a failure ends the run: a numerical stop inside the limits leaves
// the header and the rows before the failing window; a write failure (a
// full disk) is reported on standard error with the file's name, exit 1.
// `progress`, when given, hears the number of windows written so far each
// time a block of rows (64 KiB) goes to the file.
bool write_results(const Cfg& cfg, const WindowTable& table, const ProgressReport& progress = nullptr);

// Header lines 1 to 22 (lines 7, 15 and 16 only with varconf) and the column
// header, each with its line end.
std::string result_header(const Cfg& cfg);

// One row with its line end; lower and upper are written when varconf is on.
std::string result_row(float tmean, float xmean, float var, std::int32_t np, bool with_limits, float lower,
                       float upper);

}  // namespace kelvaron
