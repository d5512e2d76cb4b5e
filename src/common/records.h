// The records shared by the run: the configuration, the series and the
// window table.  One of each exists per run, owned by the run driver; each
// is filled by one unit and read by the units after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/logical.h"

namespace kelvaron {

// A column of a table, by its number (from 1) or by its name (number 0).
struct ColumnRef {
  std::int32_t number = 0;
  std::string name;
  bool operator==(const ColumnRef&) const = default;
};

// The group `cfg` of the configuration file, with its start values.
struct Cfg {
  float tseg = 0.0f;      // window length, in the units of the series' times
  std::string fnin;       // series file, without trailing blanks; any length
  float alpha = 0.05f;    // significance level of the variance limits
  std::string fnout;      // result file, as fnin
  logical varconf = 1;    // write the variance confidence limits
  // The windows' shape (input/window_keys.h); these start values are
  // today's windows.
  std::string anchor = "forward";                          // 'forward', 'centred' or 'backward'
  float tstep = 0.0f;                                      // grid step; 0: an anchor at every point
  float tstart = std::numeric_limits<float>::quiet_NaN();  // first grid anchor; NaN: the first time
  float npmin = 1.0f;                                      // fewer points: NaN statistics
  std::string ends;                                        // 'all': every anchor's window is written
  // The statistics added per window (common/extra_stats.h), in the order
  // their columns are written; the probabilities of 'quantiles'; 'exact':
  // Var about the exact mean, 'single': about the stored mean.
  std::vector<std::string> stats;
  std::vector<float> quantiles;
  std::string variance = "single";
  // How the series file is read (input/table_reader.h); the names are
  // checked by the reader of the group and read in either case.
  std::string format = "free";      // free, csv, tsv, noaa, pangaea or auto
  ColumnRef tcol{1, {}};            // the time column of a table
  ColumnRef xcol{2, {}};            // the value column of a table
  std::string decimal = ".";        // the decimal mark, . or ,
  std::vector<std::string> missing; // further missing-value tokens of a table
  std::string na = "skip";          // a missing value: skip the pair, or keep it as NaN
  std::string order = "index";      // index (the file's order) or sort (by time)
  std::string outformat = "gnuplot";  // gnuplot (the commented script), csv or tsv
  logical strict = 0;               // every warning about the data is an error
  // Per key of the table of keys (input/config_keys.h), where its value
  // came from: its line in the configuration, -1 from an option, 0 not
  // given (the start value stands).
  std::vector<int> key_lines;
};

// The windows' shape, from the keys above.
struct WindowShape {
  enum class Anchor : std::uint8_t { forward, centred, backward };
  Anchor anchor = Anchor::forward;
  bool grid = false;  // anchors tstart + i tstep, else at every point
  float tstep = 0.0f;
  float tstart = 0.0f;
  bool tstart_given = false;  // else the first time
  std::int32_t npmin = 1;
  bool to_end = false;  // every anchor's window, to the end of the record

  // Today's windows: forward from every point, the scan ending before the
  // last two points, no Anchor column.
  bool today() const { return anchor == Anchor::forward && !grid && npmin <= 1 && !to_end; }
  // The anchors' times must rise (not fall, no NaN).
  bool needs_order() const { return anchor != Anchor::forward || grid; }
};

// The series: elements 0 .. npts-1 of t and x hold the pairs in file order
// (point i of the notes is element i-1).
struct SeriesStore {
  std::vector<float> t;   // time or age
  std::vector<float> x;   // value
  std::int32_t npts = 0;
};

// One entry per window; window k starts at point k of the series and is
// element k-1 here.
struct WindowTable {
  std::vector<float> tmean;      // mean time
  std::vector<float> xmean;      // mean value
  std::vector<float> var;        // sample variance (divisor np - 1)
  std::vector<std::int32_t> np;  // number of points
  std::int32_t nwin = 0;
  // Shaped windows only (stats/window_shapes.h): the anchor time of each
  // window (the column Anchor), and the first point of each window.
  // Empty: window k starts at point k.
  std::vector<float> anchor;
  std::vector<std::int32_t> first;
  // The window whose statistics are tmean[0], xmean[0] and var[0]: 0 for a
  // whole table; a run that streams its rows holds one batch of windows
  // there at a time (stats/window_stats.h, WindowBatches), np, first and
  // anchor whole.
  std::size_t base = 0;
};

}  // namespace kelvaron
