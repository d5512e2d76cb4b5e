/*
 * Checks the keys that shape the averaging-free part of a window, its anchor, grid, least point
 * count and end rule, and turns them into a WindowShape. Each check returns an empty verdict for a
 * key that was not given or is acceptable, and otherwise the error text. window_shape converts
 * without reporting anything, so the checks belong before it; shape_from_arguments keeps that
 * order for values that arrive as plain arguments.
 */
#include "input/window_keys.h"

#include <cmath>
#include <string>
#include <utility>

#include "common/header_number.h"
#include "common/warnings.h"
#include "input/text_rules.h"

namespace kelvaron {

namespace {

// Leaves `out` untouched when no name matches, so window_shape keeps the shape's default anchor
// for an unknown name.
bool is_anchor(const std::string& s, WindowShape::Anchor& out) {
  if (equals_nocase(s, "forward")) {
    out = WindowShape::Anchor::forward;
  } else if (equals_nocase(s, "centred") || equals_nocase(s, "centered")) {
    out = WindowShape::Anchor::centred;
  } else if (equals_nocase(s, "backward")) {
    out = WindowShape::Anchor::backward;
  } else {
    return false;
  }
  return true;
}

}  // namespace

KeyVerdict check_anchor(const Cfg& cfg, const GivenValue* given) {
  WindowShape::Anchor a{};
  if (given == nullptr || is_anchor(cfg.anchor, a)) return {};
  return {"anchor = " + excerpt(given->written) +
              " is no window shape: 'forward' (from the anchor on), 'centred' (or 'centered', around it) or "
              "'backward' (up to it)",
          {}};
}

KeyVerdict check_tstep(const Cfg& cfg, const GivenValue* given) {
  // NaN fails the >= comparison and infinity fails isfinite, so both are refused along with
  // negative steps.
  if (given == nullptr || (cfg.tstep >= 0.0f && std::isfinite(cfg.tstep))) return {};
  return {"tstep must be a positive finite step of the anchors' grid (or 0, an anchor at every point), not " +
              format_header_number(cfg.tstep),
          {}};
}

KeyVerdict check_tstart(const Cfg& cfg, const GivenValue* given) {
  if (given == nullptr) return {};
  if (std::isnan(cfg.tstart)) return {};  // the first time, as when not given
  if (std::isinf(cfg.tstart)) {
    return {"tstart must be a finite time, the grid's first anchor, not " + format_header_number(cfg.tstart), {}};
  }
  // Written as a negation so that a NaN tstep is refused too; tstart = 5 with tstep = 0 ends here.
  if (!(cfg.tstep > 0.0f)) return {"tstart starts a grid of anchors: it needs tstep, the grid's step", {}};
  return {};
}

KeyVerdict check_npmin(const Cfg& cfg, const GivenValue* given) {
  if (given == nullptr) return {};
  const float v = cfg.npmin;
  // The floor comparison refuses fractions: 2.5 has floor 2, which differs.
  if (v >= 1.0f && v <= kMaxNpmin && std::floor(v) == v) return {};
  return {"npmin must be a whole number of points from 1 to 16777216, not " + excerpt(given->written), {}};
}

KeyVerdict check_ends(const Cfg& cfg, const GivenValue* given) {
  if (given == nullptr || cfg.ends.empty() || equals_nocase(cfg.ends, "all")) return {};
  return {"ends = " + excerpt(given->written) +
              " is not known: ends = 'all' writes every anchor's window, to the end of the record",
          {}};
}

WindowShape window_shape(const Cfg& cfg) {
  WindowShape shape;
  is_anchor(cfg.anchor, shape.anchor);
  shape.grid = cfg.tstep > 0.0f;
  shape.tstep = cfg.tstep;
  shape.tstart_given = !std::isnan(cfg.tstart);
  shape.tstart = shape.tstart_given ? cfg.tstart : 0.0f;
  // The range test comes before the cast because converting an out-of-range float to an integer is
  // undefined; NaN fails it and gives 1.
  shape.npmin = cfg.npmin >= 1.0f && cfg.npmin <= kMaxNpmin ? static_cast<std::int32_t>(cfg.npmin) : 1;
  shape.to_end = equals_nocase(cfg.ends, "all");
  return shape;
}

// On an error `shape` keeps its old contents and `error` holds the first complaint in the order of
// the checks; on success `error` is emptied.
void shape_from_arguments(const std::string& anchor, float tstep, float tstart, float npmin, const std::string& ends,
                          const std::string& npmin_written, WindowShape& shape, std::string& error) {
  Cfg cfg;
  cfg.anchor = anchor;
  cfg.tstep = tstep;
  cfg.tstart = tstart;
  cfg.npmin = npmin;
  cfg.ends = ends;
  const auto given = [](std::string written) { return GivenValue{{}, 0, std::move(written)}; };
  // The step and start checks share one blank text because they format the number itself and use
  // the pointer only to see that the key was given.
  const GivenValue a = given("'" + anchor + "'"), number = given(""), least = given(npmin_written),
                   end = given("'" + ends + "'");
  for (const KeyVerdict& v : {check_anchor(cfg, &a), check_tstep(cfg, &number), check_tstart(cfg, &number),
                              check_npmin(cfg, &least), check_ends(cfg, &end)}) {
    if (!v.error.empty()) {
      error = v.error;
      return;
    }
  }
  error.clear();
  shape = window_shape(cfg);
}

}  // namespace kelvaron
