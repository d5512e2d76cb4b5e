// How far a long loop of the analysis has come, told to whoever shows it (the
// driver's progress line, driver/progress.h), so that the analysis needs no
// part of the driver.  A loop calls it rarely (once per block of work, never
// per element), with done <= total and total > 0; an empty one is not
// called.  It must not write into the result or throw.
#pragma once

#include <cstdint>
#include <functional>

namespace kelvaron {

using ProgressReport = std::function<void(std::int64_t done, std::int64_t total)>;

}  // namespace kelvaron
