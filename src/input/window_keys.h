// The keys of the windows' shape (anchor, tstep, tstart, npmin, ends): their
// checks, for the rows of the key table, and the shape they give.  Their
// start values in Cfg are today's windows.
#pragma once

#include <string>

#include "common/records.h"
#include "input/config_keys.h"

namespace kelvaron {

KeyVerdict check_anchor(const Cfg& cfg, const GivenValue* given);
KeyVerdict check_tstep(const Cfg& cfg, const GivenValue* given);
KeyVerdict check_tstart(const Cfg& cfg, const GivenValue* given);
KeyVerdict check_npmin(const Cfg& cfg, const GivenValue* given);
KeyVerdict check_ends(const Cfg& cfg, const GivenValue* given);

// The shape of a configuration that passed the checks.
WindowShape window_shape(const Cfg& cfg);

// The shape a binding's arguments give, checked by the keys' own checks in
// the table's order: the first refusal's text in `error` (empty when all
// pass, and then `shape` is set).  `npmin_written` is npmin as the caller's
// language shows it, for the refusal's text.
void shape_from_arguments(const std::string& anchor, float tstep, float tstart, float npmin, const std::string& ends,
                          const std::string& npmin_written, WindowShape& shape, std::string& error);

// The most points npmin may ask for: every whole number up to it is a
// single exactly.
constexpr float kMaxNpmin = 16777216.0f;

}  // namespace kelvaron
