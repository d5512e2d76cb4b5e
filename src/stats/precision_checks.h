// What single precision does to a series it stores: times it cannot tell
// apart, and values whose spread it erases.  Looked at once the series is
// read (and sorted, with order = 'sort'); it says, it changes nothing.
#pragma once

#include <string_view>

#include "common/records.h"
#include "common/series_notes.h"
#include "common/warnings.h"

namespace kelvaron {

// Times: some time equals the one before it, and the smallest step between
// neighbours is at most two units of single precision's spacing there (or
// there is no step at all and that spacing exceeds 1): the file's times are
// then probably finer than their store (Unix seconds of 10-s steps are
// stored 128 s apart).  Values: the reader saw two texts of different
// numbers stored alike (notes.erased_line), and every value but NaNs is
// stored as the first: the spread of the values is gone (10^8 and
// 10^8 + 1 are both 10^8).  Each suggests the shift that keeps the digits.
void precision_warnings(std::string_view file, const SeriesStore& series, const SeriesNotes& notes, Warnings& out);

}  // namespace kelvaron
